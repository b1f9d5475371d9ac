// The search panel's hits on the page: yellow quads outlined in orange, shown
// with the markups (in their picture), and the view fitted to them.
import { Graphics, type Container } from 'pixi.js';
import type { AppState } from '../../store/storeTypes';
import { searchHitsView, type Quad, type Size, type ViewState } from '../../model/viewMath';

export interface SearchHitsDeps {
  /** Shows the hits' graphics with the markups, or tells them it went. */
  host: { showAbove(object: Container): void; markupsChanged(): void };
  ready(): boolean;
  view(): ViewState;
  screen(): Size;
  setView(next: ViewState): void;
  /** The markups follow the new view. */
  redraw(): void;
}

export class SearchHits {
  private graphics: Graphics | null = null;

  constructor(private readonly deps: SearchHitsDeps) {}

  /** The graphics went with the renderer's stage. */
  detach(): void {
    this.graphics = null;
  }

  onStore(state: AppState, prev: AppState): void {
    if (state.searchHighlights !== prev.searchHighlights) this.show(state.searchHighlights);
    // the hits are the last page's until the search answers for this one
    else if (state.currentPageId !== prev.currentPageId && this.graphics) this.show([]);
  }

  show(hits: readonly Quad[]): void {
    this.deps.host.markupsChanged();
    this.graphics?.destroy();
    this.graphics = null;
    if (!this.deps.ready() || hits.length === 0) return;
    const scale = this.deps.view().scale;
    const g = new Graphics();
    g.zIndex = 600;
    for (const q of hits) {
      g.poly([...q.ul, ...q.ur, ...q.lr, ...q.ll])
        .fill({ color: '#FFFF00', alpha: 0.35 })
        .stroke({ width: 2 / scale, color: '#FF8800', alpha: 0.9 });
    }
    this.deps.host.showAbove(g);
    this.graphics = g;
    const next = searchHitsView(hits, this.deps.screen());
    if (next) this.deps.setView(next);
    this.deps.redraw();
  }
}
