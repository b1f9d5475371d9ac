// Routes the canvas's pointer and key events to the one tool that owns them
// (the current interaction mode's, else the active drawing tool's) and cuts a
// running gesture short when the tool, the mode or the page changes.
import type { StoreApi } from 'zustand';
import type { AppState } from '../store/storeTypes';
import type { ToolId } from '../store/toolDefaults';
import { CalibrationTool } from './calibration/calibrationTool';
import type { InterruptReason, ToolContext, ToolPointerEvent, ToolPreview } from './toolEvents';
import type { Tool, ToolState } from './toolState';

export type AnyTool = Tool<Record<string, ToolState<any>>>;

export type ToolFactory = (context: ToolContext) => AnyTool;

export class ToolManager {
  readonly calibration: CalibrationTool;
  private readonly drawingTools = new Map<ToolId, AnyTool>();
  private preview: ToolPreview | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly unsubscribe: () => void;

  constructor(
    readonly store: StoreApi<AppState>,
    drawingTools: Partial<Record<ToolId, ToolFactory>> = {},
  ) {
    const context: ToolContext = {
      store,
      setPreview: (preview) => {
        this.preview = preview;
        this.notify();
      },
      notify: () => this.notify(),
    };
    this.calibration = new CalibrationTool(context);
    for (const [id, make] of Object.entries(drawingTools)) if (make) this.drawingTools.set(id as ToolId, make(context));
    this.unsubscribe = store.subscribe((state, prev) => this.follow(state, prev));
  }

  /**
   * The tool that presses go to, in the order they are offered: comparison,
   * calibration, batch renaming and automatic counting own the canvas while
   * they run; otherwise (a cut-out and recording included) the active tool.
   */
  get activeTool(): AnyTool | null {
    const state = this.store.getState();
    switch (state.interactionMode.kind) {
      case 'calibrating':
        return this.calibration as unknown as AnyTool;
      case 'compare':
      case 'batchRename':
      case 'autoCount':
        // these modes take presses through their own views
        return null;
      default:
        return this.drawingTools.get(state.activeTool) ?? null;
    }
  }

  get currentPreview(): ToolPreview | null {
    return this.preview;
  }

  pointerDown(event: ToolPointerEvent): void {
    this.activeTool?.pointerDown(event);
  }

  pointerMove(event: ToolPointerEvent): void {
    this.activeTool?.pointerMove(event);
  }

  pointerUp(event: ToolPointerEvent): void {
    this.activeTool?.pointerUp(event);
  }

  cancel(): void {
    this.activeTool?.cancel();
  }

  /** Ends every running gesture. */
  interrupt(reason: InterruptReason): void {
    this.calibration.interrupt(reason);
    for (const tool of this.drawingTools.values()) tool.interrupt(reason);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  dispose(): void {
    this.interrupt('blur');
    this.unsubscribe();
    this.listeners.clear();
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }

  private follow(state: AppState, prev: AppState): void {
    if (state.currentPageId !== prev.currentPageId || state.currentProject?.id !== prev.currentProject?.id) {
      this.interrupt('pageChange');
    } else if (state.interactionMode.kind !== prev.interactionMode.kind) {
      this.interrupt('modeChange');
    } else if (state.activeTool !== prev.activeTool) {
      this.drawingTools.get(prev.activeTool)?.interrupt('toolChange');
    }
  }
}
