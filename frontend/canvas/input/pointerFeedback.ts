// What the user sees of the pointer: the system cursor's style, and the
// pointer overlay (crosshair, length badge, the tool's preview, the hover
// ring) over the WebGL canvas. None of it asks for a WebGL frame: only a drag
// preview that hides markups changes the scene, once at its start.
import type { EventSystem } from 'pixi.js';
import type { AppState } from '../../store/storeTypes';
import { cursorModel } from '../../tools/cursorModel';
import type { ToolManager } from '../../tools/toolManager';
import type { ComparePointer } from '../overlays/compare/comparePointer';
import { PointerOverlay } from '../overlays/pointer/pointerOverlay';
import { previewedIds } from '../overlays/pointer/selectionPreview2d';
import type { Size, ViewState } from '../../model/viewMath';

export interface PointerFeedbackDeps {
  store: { getState(): AppState };
  tools: ToolManager;
  comparePointer: ComparePointer;
  view(): ViewState;
  screen(): Size;
  dark(): boolean;
  panning(): boolean;
  comparing(): boolean;
  /** The markups a drag preview stands in for, hidden meanwhile. */
  hideWhilePreviewed(ids: string[]): void;
}

export class PointerFeedback {
  /** Over the WebGL canvas while a renderer exists. */
  overlay: PointerOverlay | null = null;
  private events: EventSystem | null = null;

  constructor(private readonly deps: PointerFeedbackDeps) {}

  /** Lays the overlay over the renderer's canvas (added after it, so above it). */
  attach(host: HTMLElement, events: EventSystem): void {
    this.events = events;
    this.overlay = new PointerOverlay(host, { devicePixelRatio: () => globalThis.devicePixelRatio });
    this.overlay.update({ view: this.deps.view(), screen: this.deps.screen(), dark: this.deps.dark(), pixelsPerFoot: this.pixelsPerFoot() });
    this.toolsChanged();
  }

  detach(): void {
    this.overlay?.dispose();
    this.overlay = null;
    this.events = null;
  }

  onStore(state: AppState, prev: AppState): void {
    if (state.compare.alignmentMode !== prev.compare.alignmentMode) this.applyCursor();
    if (state.activeTool !== prev.activeTool || state.interactionMode !== prev.interactionMode) this.showPointer();
    if (state.currentPageId !== prev.currentPageId || state.currentProject?.pageMetadata !== prev.currentProject?.pageMetadata) {
      this.overlay?.update({ pixelsPerFoot: this.pixelsPerFoot() });
    }
  }

  /** The tool's preview, cursor or pointer changed. */
  toolsChanged(): void {
    if (!this.overlay) return;
    const preview = this.deps.tools.currentPreview;
    this.deps.hideWhilePreviewed(previewedIds(preview));
    this.overlay.update({ preview, pixelsPerFoot: this.pixelsPerFoot() });
    this.showPointer();
  }

  /** The preview is drawn in world units; the crosshair stays where the pointer is on screen. */
  viewChanged(view: ViewState): void {
    this.overlay?.update({ view });
  }

  themeChanged(dark: boolean): void {
    this.overlay?.update({ dark });
  }

  resized(screen: Size): void {
    this.overlay?.resize(screen);
  }

  /** The overlay over a moving WebGL canvas costs every frame; a pan shows the page alone until it ends. */
  panStarted(): void {
    this.overlay?.clear();
  }

  panEnded(): void {
    this.toolsChanged();
  }

  /** The drawn crosshair while a drawing tool is active, else the tool's cursor or the arrow; a pan keeps its hand. */
  showPointer(): void {
    if (!this.overlay || this.deps.panning()) return;
    const state = this.deps.store.getState();
    const cursor = cursorModel(this.deps.tools, this.deps.view(), this.pixelsPerFoot(), state.preferences.measurementSystem);
    this.overlay.update({ cursor, view: this.deps.view() });
    this.applyCursor();
  }

  /**
   * The renderer picks the cursor by what the pointer is over (the hand over
   * markups); a tool's cursor, or none under the crosshair, takes the place
   * of both of its looks.
   */
  applyCursor(): void {
    const events = this.events;
    if (!events) return;
    const tools = this.deps.tools;
    const wanted = this.deps.comparing() ? this.deps.comparePointer.cursor : tools.drawsCursor ? 'none' : tools.currentCursor;
    events.cursorStyles.default = wanted ?? 'inherit';
    events.cursorStyles.pointer = wanted ?? 'pointer';
    const style = events.cursorStyles[events.rootBoundary.cursor ?? 'default'];
    const cursor = typeof style === 'string' ? style : 'inherit';
    // a style write on every pointer move costs the page a style pass
    if (events.domElement.style.cursor !== cursor) events.domElement.style.cursor = cursor;
  }

  private pixelsPerFoot(): number {
    const state = this.deps.store.getState();
    return state.getPageScale(state.currentPageId ?? 'default').pixelsPerFoot;
  }
}
