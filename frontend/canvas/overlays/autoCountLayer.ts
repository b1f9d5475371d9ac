// The automatic count's candidates of the current page, drawn over the whole
// scene in screen pixels. Redrawn in a frame only when the candidates, the
// view or the screen changed since the last one.
import { Graphics, type Container } from 'pixi.js';
import type { AppState } from '../../store/storeTypes';
import type { Size, ViewState } from '../../model/viewMath';
import { drawAutoCountOverlay } from './autoCountOverlay';

export interface AutoCountLayerDeps {
  store: { getState(): AppState };
  view(): ViewState;
  screen(): Size;
  requestFrame(): void;
}

export class AutoCountLayer {
  private graphics: Graphics | null = null;
  /** The inputs of the last drawing; the same inputs draw nothing new. */
  private drawnFor: { list: readonly unknown[]; pageId: string | null; view: ViewState; screen: Size } | null = null;
  /** The candidate list whose overlay was last reported drawn. */
  private logged: readonly unknown[] | null = null;

  constructor(private readonly deps: AutoCountLayerDeps) {}

  /** Above everything, in screen pixels, and never in the way of a press. */
  attach(stage: Container): void {
    this.graphics = new Graphics();
    this.graphics.eventMode = 'none';
    stage.addChild(this.graphics);
    this.drawnFor = null;
  }

  detach(): void {
    this.graphics = null;
    this.drawnFor = null;
  }

  onStore(state: AppState, prev: AppState): void {
    if (state.autoCountCandidates !== prev.autoCountCandidates || state.isAutoCountActive !== prev.isAutoCountActive) this.deps.requestFrame();
  }

  beforeFrame(): void {
    const g = this.graphics;
    if (!g) return;
    const state = this.deps.store.getState();
    const candidates = state.isAutoCountActive ? state.autoCountCandidates.filter((c) => c.pageId === state.currentPageId) : [];
    g.visible = candidates.length > 0;
    if (!g.visible) {
      this.logged = null;
      this.drawnFor = null;
      return;
    }
    const view = this.deps.view();
    const screen = this.deps.screen();
    if (this.sameInputs(state, view, screen)) return;
    this.drawnFor = { list: state.autoCountCandidates, pageId: state.currentPageId, view, screen };
    const stats = drawAutoCountOverlay(g, candidates, view, screen);
    if (this.logged === state.autoCountCandidates) return;
    this.logged = state.autoCountCandidates;
    console.info('[AutoCount] overlay:drawn', {
      pageId: state.currentPageId,
      candidates: candidates.length,
      onScreen: stats.onScreen,
      zoom: view.scale,
      layerOrder: g.parent?.children.indexOf(g),
      bounds: stats.bounds,
      canvas: { width: screen.width, height: screen.height },
    });
  }

  private sameInputs(state: AppState, view: ViewState, screen: Size): boolean {
    const d = this.drawnFor;
    return (
      !!d &&
      d.list === state.autoCountCandidates &&
      d.pageId === state.currentPageId &&
      d.view.x === view.x &&
      d.view.y === view.y &&
      d.view.scale === view.scale &&
      d.screen.width === screen.width &&
      d.screen.height === screen.height
    );
  }
}
