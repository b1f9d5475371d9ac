// A tool is a small tree of states, one per phase of its gesture. The tool
// moves between them with typed payloads and owns the history batch of a
// phase that spans several commits: opened on entering it, closed as one
// undo step when the phase completes, bailed back when it ends any other way.
import type { Point } from '../project/markupTypes';
import type { InterruptReason, PointerInput, ToolContext, ToolPointerEvent } from './toolEvents';

export abstract class ToolState<Payload = void> {
  abstract readonly id: string;
  /** The undo entry this phase records as one step, when it commits while it runs. */
  readonly historyBatch: string | null = null;

  enter(_payload: Payload): void {}
  exit(): void {}
  pointerDown(_event: ToolPointerEvent): void {}
  pointerMove(_event: ToolPointerEvent): void {}
  pointerUp(_event: ToolPointerEvent): void {}
  /** The pointer left the canvas with no press held. */
  pointerLeave(): void {}
  /** The user cancels (Escape). */
  cancel(): void {}
  /** The user finishes the shape in progress (Enter, N, a double-click). */
  finish(): void {}
  /** The last point of a shape in progress, which the cursor's length badge measures from. */
  lastPointInProgress(): Point | null {
    return null;
  }
}

type PayloadOf<S> = S extends ToolState<infer P> ? P : never;

/** How a phase ends: `complete` records its batch, `bail` puts the project back. */
export type Ending = 'complete' | 'bail';

export abstract class Tool<States extends Record<string, ToolState<any>>> {
  abstract readonly id: string;
  readonly states: States;
  private current: keyof States;
  private openBatch: string | null = null;

  /** `build` makes the states; each keeps the tool to move on with. */
  protected constructor(
    readonly context: ToolContext,
    build: (tool: Tool<States>) => States,
    private readonly initial: keyof States,
  ) {
    this.states = build(this);
    this.current = initial;
  }

  get state(): States[keyof States] {
    return this.states[this.current];
  }

  get stateId(): string {
    return this.state.id;
  }

  transition<K extends keyof States>(to: K, payload: PayloadOf<States[K]>, ending: Ending = 'complete'): void {
    this.state.exit();
    this.closeBatch(ending);
    this.current = to;
    const next = this.states[to];
    if (next.historyBatch) {
      this.context.store.getState().startHistoryBatch(next.historyBatch);
      this.openBatch = next.historyBatch;
    }
    next.enter(payload);
    this.context.notify();
  }

  private closeBatch(ending: Ending): void {
    const batch = this.openBatch;
    if (!batch) return;
    this.openBatch = null;
    const store = this.context.store.getState();
    if (ending === 'complete') store.endHistoryBatch(batch);
    else store.bailHistoryBatch();
  }

  pointerDown(event: ToolPointerEvent): void {
    this.state.pointerDown(event);
  }

  pointerMove(event: ToolPointerEvent): void {
    this.state.pointerMove(event);
  }

  pointerUp(event: ToolPointerEvent): void {
    this.state.pointerUp(event);
  }

  pointerLeave(): void {
    this.state.pointerLeave();
  }

  cancel(): void {
    this.state.cancel();
    this.reset();
  }

  finish(): void {
    this.state.finish();
  }

  lastPointInProgress(): Point | null {
    return this.state.lastPointInProgress();
  }

  /** What the held modifier keys make of the next press, for the cursor's badge; null when nothing. */
  modifierHint(_event: PointerInput): string | null {
    return null;
  }

  /** Whether a gesture is under way: the tool is anywhere but its first phase. */
  inGesture(): boolean {
    return this.current !== this.initial;
  }

  /**
   * Whether a press belongs to this tool although another tool is active
   * (the selection's handles and vertices work with every tool).
   */
  claimsPress(_event: ToolPointerEvent): boolean {
    return false;
  }

  /** Whatever the phase, the gesture ends here, its batch bailed and its preview gone. */
  interrupt(_reason: InterruptReason): void {
    this.reset();
  }

  private reset(): void {
    if (this.current !== this.initial || this.openBatch) this.transition(this.initial, undefined as PayloadOf<States[keyof States]>, 'bail');
    this.context.setPreview(null);
  }
}
