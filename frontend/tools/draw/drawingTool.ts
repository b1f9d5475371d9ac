// What every drawing tool shares: the markup it adds its shapes to, which
// outlives one shape for some tools, and the rules that finish, cancel or
// abandon a shape in progress.
import { toast } from '../../platform/notices';
import { measureMarkup, type Markup, type MarkupProperties, type Point } from '../../model/markup';
import type { AppState } from '../../store/storeTypes';
import type { InterruptReason, ToolContext, ToolPointerEvent } from '../toolEvents';
import { Tool, ToolState, type Ending } from '../toolState';
import { chooseMarkup, currentPageOf, markupAnywhere, markupOnPage } from './markupChoice';
import type { PreviewView } from './preview';
import { droppedShapeReason, finishedByToolChange, isMeasuredTool, isUnfinished, keepsActiveMarkup, measuresNothing, minimumPoints, type DrawingToolId } from './shapes';

/** A shape in progress: it starts at the press that entered it and is forgotten when it ends. */
export abstract class ShapeState extends ToolState<{ first: Point }> {
  points: Point[] = [];
  /** A gesture the pointer holds down (a stroke, a drag), which ends when the pointer or the window is lost. */
  readonly held: boolean = false;

  enter({ first }: { first: Point }): void {
    this.points = [first];
  }

  exit(): void {
    this.points = [];
  }

  lastPointInProgress(): Point | null {
    return this.points.at(-1) ?? null;
  }
}

export type DrawingStates = { waiting: ToolState<void> } & Record<string, ToolState<any>>;

/** A shape the user drew and the tool does not keep is never dropped in silence. */
export function tellShapeNotKept(reason: string): void {
  toast.warning('Shape not kept', { id: 'shape-not-kept', description: reason });
}

/** The undo entry of one drawn shape, from its first press to its finish. */
export const DRAW_GESTURE = 'drawShape';

export abstract class DrawingTool<S extends DrawingStates> extends Tool<S> {
  abstract readonly id: DrawingToolId;
  private active: string | null = null;
  private ownChanges = 0;
  /** Whether the history batch of a gesture is open: from the press that leaves waiting until the tool waits again. */
  private gestureOpen = false;

  protected constructor(context: ToolContext, build: (tool: Tool<S>) => S) {
    super(context, build, 'waiting');
  }

  get app(): AppState {
    return this.context.store.getState();
  }

  /** The markup the tool adds its shapes to, or null. */
  get activeMarkupId(): string | null {
    return this.active;
  }

  get defaults(): MarkupProperties {
    return this.app.toolDefaults[this.id];
  }

  /** The points of the shape in progress, or null when none is. */
  get pointsInProgress(): Point[] | null {
    const state = this.state;
    return state instanceof ShapeState ? state.points : null;
  }

  previewView(zoom: number): PreviewView {
    return { zoom, pixelsPerFoot: this.app.getPageScale(currentPageOf(this.app)).pixelsPerFoot };
  }

  /**
   * Runs store changes of the tool's own making: the tool change, page or
   * mode they cause is part of the gesture, not an interruption of it.
   */
  own<T>(change: () => T): T {
    this.ownChanges++;
    try {
      return change();
    } finally {
      this.ownChanges--;
    }
  }

  /** A gesture starts where a press finds the tool waiting, and is one undo step until the tool waits again. */
  pointerDown(event: ToolPointerEvent): void {
    if (this.stateId === 'waiting') this.openGesture();
    super.pointerDown(event);
    this.settleGesture();
  }

  pointerUp(event: ToolPointerEvent): void {
    super.pointerUp(event);
    this.settleGesture();
  }

  finish(): void {
    super.finish();
    this.settleGesture();
  }

  inGesture(): boolean {
    return this.gestureOpen || super.inGesture();
  }

  private openGesture(): void {
    if (this.gestureOpen || !this.app.currentProject) return;
    this.gestureOpen = true;
    this.app.startHistoryBatch(DRAW_GESTURE);
  }

  /** Ends the gesture's batch: `complete` records what it changed as one entry, `bail` takes it back. */
  closeGesture(ending: Ending): void {
    if (!this.gestureOpen) return;
    this.gestureOpen = false;
    if (ending === 'complete') this.app.endHistoryBatch(DRAW_GESTURE);
    else this.app.bailHistoryBatch();
  }

  /** Back at waiting, the gesture is over. */
  private settleGesture(): void {
    if (this.stateId === 'waiting') this.closeGesture('complete');
  }

  /** Picks (or makes) the markup a press adds to and makes it the active one. */
  markupForPress(): string | null {
    const id = this.own(() => chooseMarkup(this.context.store, this.id, this.active));
    this.active = id;
    return id;
  }

  /** Makes a markup the tool has just added the active one. */
  adopt(markup: Markup): void {
    this.own(() => this.app.addMarkup(markup));
    this.active = markup.id;
  }

  dropActiveMarkup(): void {
    this.active = null;
  }

  activeOnPage(): Markup | null {
    return markupOnPage(this.app.currentProject, currentPageOf(this.app), this.active);
  }

  /** Back to waiting for a shape's first press, the points and the preview gone. */
  endShape(): void {
    this.transition('waiting', undefined as never, 'bail');
    this.context.setPreview(null);
  }

  /** Stores new paths for the active markup, measured; answers whether it survived (a degenerate one is removed). */
  storePaths(paths: Point[][]): boolean {
    const markup = this.activeOnPage();
    if (!markup) return false;
    this.own(() => this.app.updateMarkup(markup.id, { paths, properties: measureMarkup(paths, markup.type, markup.properties) }));
    if (markupAnywhere(this.app.currentProject, markup.id)) return true;
    this.forget(markup.id);
    return false;
  }

  /** Appends a shape as one new path of the active markup; one that measures nothing is dropped, with a notice. */
  appendShape(points: Point[]): boolean {
    const markup = this.activeOnPage();
    if (!markup) return false;
    if (!measuresNothing(markup.type, points)) return this.storePaths([...markup.paths, points]);
    tellShapeNotKept(droppedShapeReason(this.id, points.length));
    if (markup.paths.length === 0) this.deleteActive();
    return false;
  }

  deleteActive(): void {
    const id = this.active;
    if (!id) return;
    this.own(() => this.app.deleteMarkup(id));
    this.forget(id);
  }

  /** A markup gone: neither drawn to nor recorded any more. */
  private forget(id: string): void {
    if (this.active === id) this.active = null;
    if (this.app.recordingMarkupId === id) this.own(() => this.app.setRecordingMarkupId(null));
  }

  /** Finishing a shape (Enter, N, a double-click, a tool change): stored with enough points, else dropped. */
  completeShape(points: Point[]): void {
    this.endShape();
    const markup = this.activeOnPage();
    if (markup) {
      if (points.length >= minimumPoints(this.id)) this.appendShape(points);
      else {
        if (isMeasuredTool(this.id) && points.length > 1) tellShapeNotKept(droppedShapeReason(this.id, points.length));
        if (markup.paths.length === 0) this.deleteActive();
      }
    }
    if (!keepsActiveMarkup(this.id) && !this.app.recordingMarkupId) this.active = null;
  }

  /** A shape left unfinished: a markup made for it and still without a path goes with it. */
  private abandonShape(points: number): void {
    if (isMeasuredTool(this.id) && points > 1) tellShapeNotKept('It was left unfinished when the page, the tool or the mode changed.');
    this.endShape();
    if (this.activeOnPage()?.paths.length === 0) this.deleteActive();
  }

  cancel(): void {
    const inProgress = this.pointsInProgress !== null;
    const drawnId = this.active ?? this.app.recordingMarkupId;
    this.active = null;
    super.cancel();
    // what the gesture made goes with it; a recorded markup it only continued stays
    this.closeGesture('bail');
    const drawn = markupAnywhere(this.app.currentProject, drawnId);
    this.own(() => {
      if (inProgress && drawn && isUnfinished(drawn)) this.app.deleteMarkup(drawn.id);
      if (this.app.recordingMarkupId) this.app.setRecordingMarkupId(null);
      if (this.app.isCuttingOut) this.app.cancelCutout();
    });
  }

  interrupt(reason: InterruptReason): void {
    if (this.ownChanges > 0) return;
    const state = this.state;
    const points = this.pointsInProgress;
    // Between the presses of a shape nothing is held, so a lost pointer or window costs nothing.
    if ((reason === 'blur' || reason === 'pointerLost') && !(state instanceof ShapeState && state.held)) return;
    const completes =
      points !== null && reason === 'toolChange' && !this.app.recordingMarkupId && finishedByToolChange(this.id) && points.length >= minimumPoints(this.id);
    if (completes) this.completeShape([...points]);
    else if (points) this.abandonShape(points.length);
    this.active = null;
    super.interrupt(reason);
    this.closeGesture(completes ? 'complete' : 'bail');
  }
}
