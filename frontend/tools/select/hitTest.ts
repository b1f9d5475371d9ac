// Which markup a click lands on: labels first, then geometry, the topmost
// markup first. Tolerances are screen pixels, turned into world units by the
// zoom, so grabbing feels the same at every zoom.
import { closestPointOnSegment, pointInPolygon, pointsBounds, type Point } from '../../model/geometry';
import type { Markup } from '../../model/markup';
import { countSymbolExtent, symbolSizeOf } from '../../model/countExtent';
import type { Bounds } from '../../project/rect';

/** Distance to a line or a count point that still hits it. */
export const HIT_DISTANCE_PX = 5;
/** Half-size of the square that prunes the markups worth testing. */
export const SEARCH_HALF_PX = 15;

export interface Hit {
  markupId: string;
  /** The count point hit. */
  pointIndex?: number;
  /** The path hit (a line, an interior, a label of one shell or note). */
  pathIndex?: number;
}

/** A text label under the pointer, as the canvas knows its labels. */
export type LabelLookup = (at: Point) => Hit | null;

/** The path a label names: a shell's area label ("<id>-2") or a note's text ("<id>-note-0"); other labels name none. */
export function pathOfLabel(markupId: string, key: string): number | undefined {
  const match = /^-(?:note-)?(\d+)$/.exec(key.slice(markupId.length));
  return key.startsWith(markupId) && match ? Number(match[1]) : undefined;
}

export interface HitScene {
  markups: readonly Markup[];
  zoom: number;
  pixelsPerFoot: number;
  labelAt?: LabelLookup;
}

export function isHidden(markup: Markup): boolean {
  return markup.properties?.hidden === true;
}

/** The bounds of every point; a count's are grown by its base symbol size. */
export function markupBox(markup: Markup): Bounds {
  const box = pointsBounds(markup.paths.flat());
  if (markup.type !== 'count') return box;
  const grow = symbolSizeOf(markup.properties ?? {});
  return { x: box.x - grow, y: box.y - grow, w: box.w + 2 * grow, h: box.h + 2 * grow };
}

export function boxesMeet(a: Bounds, b: Bounds): boolean {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

export function squareAround(at: Point, half: number): Bounds {
  return { x: at.x - half, y: at.y - half, w: 2 * half, h: 2 * half };
}

/** Sign of the cross product tells on which side of a→b the point lies. */
function side(p: Point, a: Point, b: Point): number {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

function inTriangle(p: Point, a: Point, b: Point, c: Point): boolean {
  const d1 = side(p, a, b);
  const d2 = side(p, b, c);
  const d3 = side(p, c, a);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

/** Whether H lies inside the symbol drawn at a count point. */
export function insideCountSymbol(markup: Markup, point: Point, at: Point, zoom: number, pixelsPerFoot: number): boolean {
  const props = markup.properties ?? {};
  const shape = typeof props.shape === 'string' ? props.shape : 'circle';
  const extent = countSymbolExtent(props, zoom, pixelsPerFoot);
  const dx = at.x - point.x;
  const dy = at.y - point.y;
  if (extent.kind === 'custom') {
    const hw = extent.w / 2;
    const hh = extent.h / 2;
    if (shape === 'square') return Math.abs(dx) <= hw && Math.abs(dy) <= hh;
    if (shape === 'triangle') return inTriangle(at, { x: point.x, y: point.y - hh }, { x: point.x - hw, y: point.y + hh }, { x: point.x + hw, y: point.y + hh });
    return hw > 0 && hh > 0 && (dx / hw) ** 2 + (dy / hh) ** 2 <= 1;
  }
  const s = extent.s;
  if (shape === 'square') return Math.abs(dx) <= s && Math.abs(dy) <= s;
  if (shape === 'triangle') {
    return inTriangle(
      at,
      { x: point.x, y: point.y - (s * Math.sqrt(3)) / 1.5 },
      { x: point.x - s, y: point.y + (s * Math.sqrt(3)) / 2 },
      { x: point.x + s, y: point.y + (s * Math.sqrt(3)) / 2 },
    );
  }
  return Math.hypot(dx, dy) <= s;
}

function countHit(markup: Markup, at: Point, scene: HitScene, tolerance: number): Hit | null {
  const points = markup.paths[0] ?? [];
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const near = Math.hypot(at.x - p.x, at.y - p.y) <= tolerance;
    if (near || insideCountSymbol(markup, p, at, scene.zoom, scene.pixelsPerFoot)) return { markupId: markup.id, pointIndex: i };
  }
  return null;
}

function legendHit(markup: Markup, at: Point): Hit | null {
  const path = markup.paths[0] ?? [];
  if (path.length < 3) return null;
  const box = pointsBounds([path[0], path[2]]);
  const inside = at.x >= box.x && at.x <= box.x + box.w && at.y >= box.y && at.y <= box.y + box.h;
  return inside ? { markupId: markup.id } : null;
}

function nearOpenPath(path: readonly Point[], at: Point, tolerance: number): boolean {
  for (let i = 1; i < path.length; i++) if (closestPointOnSegment(at, path[i - 1], path[i]).distance <= tolerance) return true;
  return false;
}

function pathHit(markup: Markup, at: Point, tolerance: number): Hit | null {
  const edge = markup.paths.findIndex((path) => nearOpenPath(path, at, tolerance));
  if (edge >= 0) return { markupId: markup.id, pathIndex: edge };
  if (markup.type !== 'area' && markup.type !== 'highlight') return null;
  const inside = markup.paths.findIndex((path) => path.length >= 3 && pointInPolygon(at, path));
  return inside >= 0 ? { markupId: markup.id, pathIndex: inside } : null;
}

export function geometryHit(markup: Markup, at: Point, scene: HitScene): Hit | null {
  const tolerance = HIT_DISTANCE_PX / scene.zoom;
  if (markup.type === 'count') return countHit(markup, at, scene, tolerance);
  if (markup.type === 'legend') return legendHit(markup, at);
  return pathHit(markup, at, tolerance);
}

/** The markup at H, topmost first; a geometry hit wins over a label. */
export function hitTest(at: Point, scene: HitScene): Hit | null {
  const search = squareAround(at, SEARCH_HALF_PX / scene.zoom);
  for (let i = scene.markups.length - 1; i >= 0; i--) {
    const markup = scene.markups[i];
    if (isHidden(markup) || !Array.isArray(markup.paths) || !boxesMeet(markupBox(markup), search)) continue;
    const hit = geometryHit(markup, at, scene);
    if (hit) return hit;
  }
  const label = scene.labelAt?.(at) ?? null;
  return label && scene.markups.some((m) => m.id === label.markupId) ? label : null;
}
