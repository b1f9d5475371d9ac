// Which sharp tiles a view needs, in the order they are asked for: the tiles
// the view shows, nearest its centre first, then the ring just outside it.
// Tiles sit on a fixed grid of the page for each zoom, so a view that moves a
// little names most of the same tiles again.
import type { ViewState } from '../../model/viewMath';
import type { PageBounds } from '../../platform/pageAddresses';
import type { Bounds } from '../../project/rect';

/** The visible part of the page in whole points, or undefined when nothing of it shows. */
export function highResRect(view: ViewState, screen: { width: number; height: number }, bounds: PageBounds): Bounds | undefined {
  const [x0, y0, x1, y1] = bounds;
  const s = view.scale;
  const left = x0 - view.x / (3 * s);
  const top = y0 - view.y / (3 * s);
  const width = screen.width / (3 * s);
  const height = screen.height / (3 * s);
  const x = Math.max(x0, Math.floor(left));
  const y = Math.max(y0, Math.floor(top));
  const right = Math.min(x1, Math.ceil(left + width));
  const bottom = Math.min(y1, Math.ceil(top + height));
  const w = right - x;
  const h = bottom - y;
  if (!(w > 0) || !(h > 0)) return undefined;
  return { x, y, w, h };
}

/** Edge of a sharp tile in image pixels: small enough that the middle of the view shows first, large enough to keep requests few. */
export const SHARP_TILE_PX = 512;
/**
 * Requests at once for the tiles in view. The core renders one page's tiles
 * one after another in about the order asked, so asking for the whole view at
 * once costs no order; asking in turns would leave the next turn waiting
 * whenever this thread is held by other work and reads the answers late.
 * Bounded so that a large screen does not hold every worker of the core.
 */
export const SHARP_TILE_REQUESTS = 8;
/** The ring around the view is read ahead a couple at a time, so that it never keeps the core from a new view. */
export const RING_TILE_REQUESTS = 2;

export interface SharpTilePlan {
  /** Tiles the view shows, nearest its centre first. */
  visible: Bounds[];
  /** The ring of tiles around them inside the page, nearest first. */
  margin: Bounds[];
}

/** Whole points, so every tile edge falls on a whole image pixel at a whole zoom. */
export function sharpTileEdge(zoom: number): number {
  return Math.max(1, Math.round(SHARP_TILE_PX / zoom));
}

export function sharpTiles(view: ViewState, screen: { width: number; height: number }, bounds: PageBounds, zoom: number): SharpTilePlan | undefined {
  const shown = highResRect(view, screen, bounds);
  if (!shown) return undefined;
  const [x0, y0, x1, y1] = bounds;
  const edge = sharpTileEdge(zoom);
  const cols = Math.ceil((x1 - x0) / edge);
  const rows = Math.ceil((y1 - y0) / edge);
  const c0 = Math.floor((shown.x - x0) / edge);
  const c1 = Math.ceil((shown.x + shown.w - x0) / edge) - 1;
  const r0 = Math.floor((shown.y - y0) / edge);
  const r1 = Math.ceil((shown.y + shown.h - y0) / edge) - 1;
  const cx = x0 + (screen.width / 2 - view.x) / (3 * view.scale);
  const cy = y0 + (screen.height / 2 - view.y) / (3 * view.scale);
  const tile = (c: number, r: number): Bounds => {
    const x = x0 + c * edge;
    const y = y0 + r * edge;
    return { x, y, w: Math.min(edge, x1 - x), h: Math.min(edge, y1 - y) };
  };
  const distance = (t: Bounds) => (t.x + t.w / 2 - cx) ** 2 + (t.y + t.h / 2 - cy) ** 2;
  const byDistance = (a: Bounds, b: Bounds) => distance(a) - distance(b) || a.y - b.y || a.x - b.x;
  const visible: Bounds[] = [];
  const margin: Bounds[] = [];
  for (let r = Math.max(0, r0 - 1); r <= Math.min(rows - 1, r1 + 1); r++) {
    for (let c = Math.max(0, c0 - 1); c <= Math.min(cols - 1, c1 + 1); c++) {
      const inView = c >= c0 && c <= c1 && r >= r0 && r <= r1;
      (inView ? visible : margin).push(tile(c, r));
    }
  }
  return { visible: visible.sort(byDistance), margin: margin.sort(byDistance) };
}
