// Where the picture of the markups is taken: the screen with a margin on
// every side, trimmed to what is drawn, at one texel per device pixel. A pan
// inside the margin only moves the picture.
import { visibleWorld, type Size, type ViewState } from '../../model/viewMath';
import type { Box } from '../../project/rect';

/** Share of the screen drawn beyond each edge. */
export const SNAPSHOT_MARGIN = 0.5;

export interface SnapshotArea {
  /** World position of the first texel's corner. */
  x: number;
  y: number;
  /** Texture size in texels. */
  texelsWide: number;
  texelsHigh: number;
  /** Texels per world unit: the view scale times the device pixel ratio. */
  resolution: number;
}

/** The world box of an area. */
export function areaBox(area: SnapshotArea): Box {
  return { x: area.x, y: area.y, width: area.texelsWide / area.resolution, height: area.texelsHigh / area.resolution };
}

export function expandBox(box: Box, share: number): Box {
  const dx = box.width * share;
  const dy = box.height * share;
  return { x: box.x - dx, y: box.y - dy, width: box.width + 2 * dx, height: box.height + 2 * dy };
}

export function intersectBoxes(a: Box, b: Box): Box | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

/** Whether inner lies within outer; a tolerance of a thousandth of a unit absorbs rounding. */
export function boxContains(outer: Box, inner: Box): boolean {
  const e = 1e-3;
  return inner.x >= outer.x - e && inner.y >= outer.y - e && inner.x + inner.width <= outer.x + outer.width + e && inner.y + inner.height <= outer.y + outer.height + e;
}

/** Device-pixel offset of the area's texels from the screen's pixel grid, in 0 … 1. */
function gridOffset(corner: number, viewOffset: number, resolution: number, ratio: number): number {
  const at = corner * resolution + viewOffset * ratio;
  return at - Math.floor(at);
}

/** The margin that keeps a texture side within maxSide texels (a margin is dropped before the screen is). */
function marginFor(screenSide: number, ratio: number, maxSide: number): number {
  const room = (maxSide - 2) / (screenSide * ratio);
  return Math.max(0, Math.min(SNAPSHOT_MARGIN, (room - 1) / 2));
}

/**
 * The area to take for this view, or null when nothing drawn is near the screen.
 * Its corner is moved onto the screen's pixel grid so that the picture is as sharp as a direct drawing;
 * neither side exceeds maxSide texels (the GPU's texture limit).
 */
export function snapshotArea(view: ViewState, screen: Size, content: Box, ratio: number, maxSide: number): SnapshotArea | null {
  const resolution = view.scale * ratio;
  if (!(resolution > 0) || !Number.isFinite(resolution)) return null;
  const seen = visibleWorld(view, screen);
  const mx = seen.width * marginFor(screen.width, ratio, maxSide);
  const my = seen.height * marginFor(screen.height, ratio, maxSide);
  const wanted = intersectBoxes({ x: seen.x - mx, y: seen.y - my, width: seen.width + 2 * mx, height: seen.height + 2 * my }, content);
  if (!wanted) return null;
  const x = wanted.x - gridOffset(wanted.x, view.x, resolution, ratio) / resolution;
  const y = wanted.y - gridOffset(wanted.y, view.y, resolution, ratio) / resolution;
  return {
    x,
    y,
    texelsWide: Math.ceil((wanted.x + wanted.width - x) * resolution),
    texelsHigh: Math.ceil((wanted.y + wanted.height - y) * resolution),
    resolution,
  };
}

/** Whether every drawn thing on the screen lies inside the area's picture. */
export function areaCovers(area: SnapshotArea, view: ViewState, screen: Size, content: Box): boolean {
  const needed = intersectBoxes(visibleWorld(view, screen), content);
  return !needed || boxContains(areaBox(area), needed);
}

/** Whether the picture maps texel for pixel onto the screen in this view (else it would be blurred). */
export function areaSharp(area: SnapshotArea, view: ViewState, ratio: number): boolean {
  if (Math.abs(area.resolution - view.scale * ratio) > 1e-9 * area.resolution) return false;
  const off = (v: number) => Math.min(v, 1 - v);
  const e = 1e-3;
  return off(gridOffset(area.x, view.x, area.resolution, ratio)) < e && off(gridOffset(area.y, view.y, area.resolution, ratio)) < e;
}
