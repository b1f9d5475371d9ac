// Addresses of page images on the core's scheme, the tile grid of a page too
// large to render whole, the image at fit and the level of detail of a view.
import { WORLD_UNITS_PER_POINT } from '../model/units';
import type { Bounds } from '../project/rect';
import { buildSchemeUrl } from './ipc';

export type PageBounds = readonly [number, number, number, number];

/** Whole pages and fallback tiles: one image pixel per world unit. */
export const SHARP_ZOOM = WORLD_UNITS_PER_POINT;

/** Fallback tiles at the sharp zoom stay within 4096 pixels a side. */
export const TILE_EDGE_POINTS = Math.max(1, Math.floor(4096 / SHARP_ZOOM));
export const HIGH_RES_SETTLE_MS = 140;
export const HIGH_RES_MAX_ZOOM = 72;

function query(values: [string, number][]): string {
  return values.map(([k, v]) => `${k}=${String(v)}`).join('&');
}

export function wholePagePath(pdfId: string, index: number): string {
  return `/rgba/page/${pdfId}/${index}.png?zoom=${String(SHARP_ZOOM)}`;
}

export function tilePath(pdfId: string, index: number, zoom: number, rect: Bounds): string {
  return `/rgba/tile/${pdfId}/${index}.png?${query([
    ['zoom', zoom],
    ['x', rect.x],
    ['y', rect.y],
    ['w', rect.w],
    ['h', rect.h],
  ])}`;
}

/** The tile of a framed sample, its corners to the hundredth of a point. */
export function sampleTilePath(docId: string, pageIdx: number, tile: Bounds): string {
  const q = [`zoom=${String(SHARP_ZOOM)}`, `x=${tile.x.toFixed(2)}`, `y=${tile.y.toFixed(2)}`, `w=${tile.w.toFixed(2)}`, `h=${tile.h.toFixed(2)}`].join('&');
  return `/tile/${encodeURIComponent(docId)}/${pageIdx}.png?${q}`;
}

/** Where a document's pages are served from, as stored with the project. */
export function documentAddress(pdfId: string): string {
  return buildSchemeUrl('/page/' + pdfId);
}

export function thumbnailPath(pdfId: string, index: number): string {
  return `/page/${pdfId}/${index}.png?zoom=0.15`;
}

export function schemeAddress(path: string): string {
  return buildSchemeUrl(path);
}

/** Tiles row by row from the page origin, each at most one tile edge a side. */
export function tileGrid(bounds: PageBounds, edge = TILE_EDGE_POINTS): Bounds[] {
  const [x0, y0, x1, y1] = bounds;
  const tiles: Bounds[] = [];
  for (let y = y0; y < y1; y += edge) {
    for (let x = x0; x < x1; x += edge) {
      tiles.push({ x, y, w: Math.min(edge, x1 - x), h: Math.min(edge, y1 - y) });
    }
  }
  return tiles;
}

const pixelRatio = (devicePixelRatio: number | undefined) => (devicePixelRatio && Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1);

/** The largest level: the highest render zoom rounded down to a power of two. */
export const LEVEL_MAX_ZOOM = 2 ** Math.floor(Math.log2(HIGH_RES_MAX_ZOOM));

/**
 * The level of detail of a view: its device pixels per point rounded up to a
 * power of two, so that every zoom up to twice a level's density reuses its
 * tiles. A level is drawn shrunk at most two times.
 */
export function levelZoom(viewScale: number, devicePixelRatio: number | undefined): number {
  const wanted = viewScale * WORLD_UNITS_PER_POINT * pixelRatio(devicePixelRatio);
  // a density a hair above a power of two is that power, not the next
  return Math.min(LEVEL_MAX_ZOOM, 2 ** Math.ceil(Math.log2(wanted) - 1e-9));
}

/** How far the image at fit may be enlarged on screen before tiles of the view's level are asked for. */
export const FIT_MAX_ENLARGEMENT = 1.1;

/** Whether the view shows the page denser than the image under it holds (`baseZoom` pixels a point). */
export function needsTiles(viewScale: number, devicePixelRatio: number | undefined, baseZoom: number): boolean {
  return baseZoom > 0 && viewScale * WORLD_UNITS_PER_POINT * pixelRatio(devicePixelRatio) > baseZoom * FIT_MAX_ENLARGEMENT;
}

/** The neighbours worth rendering ahead: inside the document and not deleted. */
export function prefetchNeighbours(index: number, pageCount: number, deleted: readonly number[] = []): number[] {
  return [index - 1, index + 1].filter((i) => i >= 0 && i < pageCount && !deleted.includes(i));
}

/** Fit zooms are rounded up to this step so that one screen asks for one cached image. */
export const PREVIEW_ZOOM_STEP = 0.05;

/**
 * The zoom of the page's image at fit: one image pixel per device pixel of
 * the fitted view. Closer views get tiles of their level over it. Null when
 * there is no screen yet.
 */
export function previewZoom(bounds: PageBounds, screen: { width: number; height: number }, devicePixelRatio: number | undefined): number | null {
  const [x0, y0, x1, y1] = bounds;
  const width = (x1 - x0) * SHARP_ZOOM;
  const height = (y1 - y0) * SHARP_ZOOM;
  if (!(width > 0) || !(height > 0) || !(screen.width > 0) || !(screen.height > 0)) return null;
  const fit = 0.9 * Math.min(screen.width / width, screen.height / height);
  const wanted = Math.ceil((fit * SHARP_ZOOM * pixelRatio(devicePixelRatio)) / PREVIEW_ZOOM_STEP) * PREVIEW_ZOOM_STEP;
  return Math.round(wanted * 100) / 100;
}

export function previewPagePath(pdfId: string, index: number, zoom: number): string {
  return `/rgba/page/${pdfId}/${index}.png?zoom=${String(zoom)}`;
}
