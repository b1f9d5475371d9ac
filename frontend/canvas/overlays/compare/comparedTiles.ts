// The sharp tiles of a compared page while the view shows it denser than its
// image at fit: the page layer's sharp-tile loader run for the compared page,
// with the view as that page sees it through the alignment. Tiles are the
// page layer's addresses in the shared cache, so what either has fetched the
// other reuses.
import type { Texture } from 'pixi.js';
import { HighRes, type HighResDeps, type SharpProgress } from '../../pageImages/highRes';
import { needsTiles } from '../../../platform/pageAddresses';
import type { TileStore } from '../../pageImages/pageTextureCache';
import type { Size, ViewState } from '../../../model/viewMath';
import { applyTransform, invertTransform, type AffineTransform } from '../../../store/compare';
import type { ComparedPage } from './comparedPage';

export type TileFetch = Pick<HighResDeps<Texture>, 'fetchBytes' | 'core' | 'makeTexture'>;

export interface ComparedTilesDeps {
  view(): ViewState;
  screen(): Size;
  devicePixelRatio(): number;
  /** Where the page sits in the world: the identity for the base page, the alignment for the target. */
  placement(): AffineTransform;
  fetch: TileFetch;
  tiles: TileStore<Texture>;
  /** Names the page's pins in the shared cache. */
  owner: string;
  requestFrame(): void;
  notifyError(title: string): void;
}

/**
 * The view and screen in the page's own world units: the screen's corners
 * mapped back through the placement, boxed, at the scale the placement adds.
 * For the identity this is the view itself.
 */
export function viewThrough(view: ViewState, screen: Size, m: AffineTransform): { view: ViewState; screen: Size } {
  const back = invertTransform(m);
  if (!back) return { view, screen };
  const corners = [
    [0, 0],
    [screen.width, 0],
    [0, screen.height],
    [screen.width, screen.height],
  ].map(([x, y]) => applyTransform(back, { x: (x - view.x) / view.scale, y: (y - view.y) / view.scale }));
  const xs = corners.map((p) => p.x);
  const ys = corners.map((p) => p.y);
  const x0 = Math.min(...xs);
  const y0 = Math.min(...ys);
  const scale = view.scale * Math.sqrt(Math.abs(m.a * m.d - m.b * m.c));
  return {
    view: { x: -x0 * scale, y: -y0 * scale, scale },
    screen: { width: (Math.max(...xs) - x0) * scale, height: (Math.max(...ys) - y0) * scale },
  };
}

export class ComparedTiles {
  private readonly highRes: HighRes<Texture>;

  constructor(
    readonly page: ComparedPage,
    private readonly deps: ComparedTilesDeps,
  ) {
    const tiles: TileStore<Texture> = {
      tileOf: (address) => deps.tiles.tileOf(address),
      putTile: (...args) => deps.tiles.putTile(...args),
      pinTiles: (addresses) => deps.tiles.pinTiles(addresses, deps.owner),
    };
    this.highRes = new HighRes<Texture>({
      view: () => this.seen().view,
      screen: () => this.seen().screen,
      pageHasContent: () => page.image !== null,
      baseZoom: () => page.imageZoom,
      devicePixelRatio: deps.devicePixelRatio,
      ...deps.fetch,
      destroyTexture: (t) => t.destroy(true),
      tiles,
      sharpLayer: (scale) => page.sharpLayer(scale, deps.requestFrame),
      notifyError: deps.notifyError,
    });
    this.highRes.setPage(page.page);
  }

  /** Called before every drawn frame. */
  tick(): void {
    this.highRes.tick();
  }

  /** Whether the page shows as much detail as the view asks for: its image at fit, and the tiles in view when closer. */
  get sharp(): boolean {
    if (!this.page.image) return false;
    if (!needsTiles(this.seen().view.scale, this.deps.devicePixelRatio(), this.page.imageZoom)) return true;
    return !this.highRes.viewPending && this.highRes.progress?.sharpAt != null;
  }

  /** What the last view asked for, for the benchmarks. */
  get progress(): SharpProgress | null {
    return this.highRes.progress;
  }

  /** The page's image went with the cache's textures, and its tiles with it: they are asked for again once it has another. */
  restart(): void {
    this.highRes.setPage(this.page.page);
  }

  dispose(): void {
    this.highRes.dispose();
  }

  private seen() {
    return viewThrough(this.deps.view(), this.deps.screen(), this.deps.placement());
  }
}
