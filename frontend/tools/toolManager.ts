// Routes the canvas's pointer events to the one tool that owns them (the
// current interaction mode's, else the selection's handles and vertices,
// else the active tool's), snaps the pointer, and cuts a running gesture
// short when the tool, the mode or the page changes.
import type { StoreApi } from 'zustand';
import { coreChannel, type CoreChannel } from '../platform/coreCommands';
import type { Point } from '../project/markupTypes';
import { DEFAULT_PAGE_ID, type Markup } from '../model/markup';
import type { AppState } from '../store/storeTypes';
import type { ToolId } from '../store/toolDefaults';
import { CalibrationTool } from './calibration/calibrationTool';
import { ReviewTool } from './autocount/reviewTool';
import { RegionTool } from './region/regionTool';
import { nearestVertex, snapApplies, snapOn, snapRadius, type SnapSettings } from './snapping';
import type { InterruptReason, PointerInput, ToolContext, ToolPointerEvent, ToolPreview } from './toolEvents';
import type { Tool, ToolState } from './toolState';

export type AnyTool = Tool<Record<string, ToolState<any>>>;

export type ToolFactory = (context: ToolContext) => AnyTool;

export type ToolSet = Partial<Record<ToolId, ToolFactory>>;

export class ToolManager {
  readonly calibration: CalibrationTool;
  /** Frames the region batch renaming reads page names from. */
  readonly renameRegion: RegionTool;
  /** Frames the automatic count's sample, then reviews its candidates. */
  readonly countSample: RegionTool;
  readonly countReview: ReviewTool;
  private readonly tools = new Map<ToolId, AnyTool>();
  private preview: ToolPreview | null = null;
  private cursor: string | null = null;
  /** The tool that took the press holds the pointer until the release. */
  private captured: AnyTool | null = null;
  private snap: Point | null = null;
  /** The last pointer move over the canvas: where it was and the keys held. */
  private lastInput: PointerInput | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly unsubscribe: () => void;
  /** While a move is handed on, the views hear of it once, after the tool. */
  private holdingNotice = false;

  constructor(
    readonly store: StoreApi<AppState>,
    tools: ToolSet = {},
    core: CoreChannel = coreChannel,
  ) {
    const context: ToolContext = {
      store,
      core,
      setPreview: (preview) => {
        this.preview = preview;
        this.notify();
      },
      setCursor: (cursor) => {
        if (cursor === this.cursor) return;
        this.cursor = cursor;
        this.notify();
      },
      notify: () => this.notify(),
    };
    this.calibration = new CalibrationTool(context);
    this.renameRegion = new RegionTool('renameRegion', context, (state, region) => state.setBatchRenameRegion(region));
    this.countSample = new RegionTool('countSample', context, (state, region) => state.setAutoCountRegion(region));
    this.countReview = new ReviewTool(context);
    for (const [id, make] of Object.entries(tools)) if (make) this.tools.set(id as ToolId, make(context));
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
      case 'batchRename':
        return state.batchRenameRegion ? null : (this.renameRegion as unknown as AnyTool);
      case 'autoCount':
        return (state.autoCountRegion ? this.countReview : this.countSample) as unknown as AnyTool;
      case 'compare':
        // comparison takes presses through its own view
        return null;
      default:
        return this.tools.get(state.activeTool) ?? null;
    }
  }

  /** The tool of an id, active or not (a dialog may outlive its tool's turn). */
  tool(id: ToolId): AnyTool | null {
    return this.tools.get(id) ?? null;
  }

  get currentPreview(): ToolPreview | null {
    return this.preview;
  }

  get currentCursor(): string | null {
    return this.cursor;
  }

  /** The point the pointer snaps to since the last move, or null. */
  get snapPoint(): Point | null {
    return this.snap;
  }

  /** The last pointer position the canvas reported, in world units. */
  get pointerPosition(): Point | null {
    return this.lastInput?.world ?? null;
  }

  /**
   * What the keys held at the last pointer move change, for the cursor's
   * badge: Shift turns snapping off or on (never while calibrating, which
   * always snaps), and the tool's own key its next press.
   */
  get modifierHint(): string | null {
    const input = this.lastInput;
    if (!input || !this.drawsCursor) return null;
    const settings = this.snapSettings(input.shiftKey);
    const snapHint = input.shiftKey && !settings.calibrating ? (snapOn(settings) ? 'Snap on' : 'Snap off') : null;
    const toolHint = settings.calibrating ? null : (this.activeTool?.modifierHint(input) ?? null);
    return [toolHint, snapHint].filter(Boolean).join(' · ') || null;
  }

  /** Whether the drawn crosshair stands for the pointer: a drawing tool is active, or calibration runs. */
  get drawsCursor(): boolean {
    return snapApplies(this.snapSettings(false));
  }

  pointerDown(input: PointerInput): void {
    const event = this.toolEvent(input);
    this.captured = this.pressTarget(event);
    this.captured?.pointerDown(event);
  }

  pointerMove(input: PointerInput): void {
    const event = this.toolEvent(input);
    this.snap = event.snapped;
    this.lastInput = input;
    this.holdingNotice = true;
    try {
      (this.captured ?? this.activeTool)?.pointerMove(event);
    } finally {
      this.holdingNotice = false;
    }
    this.notify();
  }

  pointerUp(input: PointerInput): void {
    const tool = this.captured ?? this.activeTool;
    this.captured = null;
    tool?.pointerUp(this.toolEvent(input));
  }

  /** The pointer left the canvas. */
  pointerLeave(): void {
    this.snap = null;
    this.lastInput = null;
    if (!this.captured) this.activeTool?.pointerLeave();
    this.notify();
  }

  cancel(): void {
    this.captured = null;
    this.activeTool?.cancel();
  }

  /** Whether a gesture is under way: a drag, or a shape between its presses. */
  gestureUnderWay(): boolean {
    return this.captured !== null || (this.activeTool?.inGesture() ?? false);
  }

  /** Enter, N or a double-click. */
  finish(): void {
    this.activeTool?.finish();
  }

  /** The last point of the shape in progress, or null. */
  lastPointInProgress(): Point | null {
    return this.activeTool?.lastPointInProgress() ?? null;
  }

  /** Ends every running gesture. */
  interrupt(reason: InterruptReason): void {
    this.captured = null;
    this.calibration.interrupt(reason);
    this.renameRegion.interrupt(reason);
    this.countSample.interrupt(reason);
    for (const tool of this.tools.values()) tool.interrupt(reason);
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

  private pressTarget(event: ToolPointerEvent): AnyTool | null {
    const active = this.activeTool;
    const state = this.store.getState();
    const modal = state.interactionMode.kind;
    if (modal === 'calibrating' || modal === 'compare' || modal === 'batchRename' || modal === 'autoCount') return active;
    const select = this.tools.get('select');
    if (select && select !== active && !state.isCuttingOut && select.claimsPress(event)) return select;
    return active;
  }

  private snapSettings(shiftKey: boolean): SnapSettings {
    const state = this.store.getState();
    return {
      calibrating: state.isCalibrating,
      drawingTool: state.activeTool !== 'select',
      snapEnabled: state.preferences.snapEnabled !== false,
      shiftKey,
    };
  }

  private toolEvent(input: PointerInput): ToolPointerEvent {
    const snapped = snapOn(this.snapSettings(input.shiftKey)) ? nearestVertex(this.pageMarkups(), input.world, snapRadius(input.zoom)) : null;
    return { ...input, snapped };
  }

  private pageMarkups(): readonly Markup[] {
    const state = this.store.getState();
    const list = state.currentProject?.markups?.[state.currentPageId ?? DEFAULT_PAGE_ID];
    return Array.isArray(list) ? list : [];
  }

  private notify(): void {
    if (this.holdingNotice) return;
    for (const listener of this.listeners) listener();
  }

  private follow(state: AppState, prev: AppState): void {
    if (state.currentPageId !== prev.currentPageId || state.currentProject?.id !== prev.currentProject?.id) {
      this.interrupt('pageChange');
    } else if (state.interactionMode.kind !== prev.interactionMode.kind) {
      this.interrupt('modeChange');
    } else if (state.activeTool !== prev.activeTool) {
      this.captured = null;
      this.tools.get(prev.activeTool)?.interrupt('toolChange');
    }
  }
}
