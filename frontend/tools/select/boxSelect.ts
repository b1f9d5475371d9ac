// What a dragged rectangle selects: count points by their symbols, other
// markups by the paths that have a vertex inside.
import type { Point } from '../../model/geometry';
import type { Markup } from '../../model/markup';
import { countSymbolExtent } from '../../model/countExtent';
import { boxesMeet, isHidden } from './hitTest';
import type { Bounds } from '../../project/rect';

export interface BoxSelection {
  ids: string[];
  points: Record<string, number[]>;
  shapes: Record<string, number[]>;
}

export interface BoxScene {
  markups: readonly Markup[];
  zoom: number;
  pixelsPerFoot: number;
  /** The ids the core's index admits; empty admits every markup. */
  candidates: ReadonlySet<string>;
  /** The points already selected per count, which a box adds to. */
  selectedPoints: Readonly<Record<string, number[]>>;
}

export function boxFromCorners(a: Point, b: Point): Bounds {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
}

function inside(p: Point, box: Bounds): boolean {
  return p.x >= box.x && p.x <= box.x + box.w && p.y >= box.y && p.y <= box.y + box.h;
}

function symbolArea(markup: Markup, p: Point, zoom: number, pixelsPerFoot: number): Bounds {
  const extent = countSymbolExtent(markup.properties ?? {}, zoom, pixelsPerFoot);
  if (extent.kind === 'custom') return { x: p.x - extent.w / 2, y: p.y - extent.h / 2, w: extent.w, h: extent.h };
  const s = extent.s;
  if (markup.properties?.shape === 'triangle') return { x: p.x - s, y: p.y - (s * Math.sqrt(3)) / 1.5, w: 2 * s, h: 1.5 * s * Math.sqrt(3) };
  return { x: p.x - s, y: p.y - s, w: 2 * s, h: 2 * s };
}

function countPointsIn(markup: Markup, box: Bounds, scene: BoxScene): number[] {
  const found: number[] = [];
  (markup.paths[0] ?? []).forEach((p, i) => {
    if (inside(p, box) || boxesMeet(symbolArea(markup, p, scene.zoom, scene.pixelsPerFoot), box)) found.push(i);
  });
  return found;
}

function pathsTouching(markup: Markup, box: Bounds): number[] {
  const found: number[] = [];
  markup.paths.forEach((path, i) => {
    if (path.some((p) => inside(p, box))) found.push(i);
  });
  return found;
}

export function selectInBox(box: Bounds, scene: BoxScene): BoxSelection {
  const result: BoxSelection = { ids: [], points: {}, shapes: {} };
  const admitAll = scene.candidates.size === 0;
  for (const markup of scene.markups) {
    if (isHidden(markup) || !Array.isArray(markup.paths) || (!admitAll && !scene.candidates.has(markup.id))) continue;
    if (markup.type === 'count') {
      const found = countPointsIn(markup, box, scene);
      if (found.length === 0) continue;
      result.ids.push(markup.id);
      result.points[markup.id] = [...new Set([...(scene.selectedPoints[markup.id] ?? []), ...found])];
    } else {
      const found = pathsTouching(markup, box);
      if (found.length === 0) continue;
      result.ids.push(markup.id);
      result.shapes[markup.id] = found;
    }
  }
  return result;
}
