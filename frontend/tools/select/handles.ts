// The grips a selected markup offers with every tool: the eight box handles
// of a legend or highlight and the vertices of the other types.
import { pointsBounds, type Point } from '../../model/geometry';
import type { Markup } from '../../model/markup';
import { legendMarkups } from '../../model/legendItems';
import { isHidden } from './hitTest';
import type { Bounds } from '../../project/rect';

export const VERTEX_GRAB_PX = 6;
export const HANDLE_HALF_PX = 5;
export const HOVER_SEARCH_PX = 10;

const NO_VERTEX_GRAB = new Set(['count', 'legend', 'draw', 'highlight']);
const RESIZABLE = new Set(['legend', 'highlight']);

export interface SelectionView {
  /** The page's markups. */
  markups: readonly Markup[];
  selectedIds: readonly string[];
  selectedShapes: Readonly<Record<string, number[]>>;
}

/** The selected markups in selection order, present on the page and not hidden. */
export function selectedMarkups(view: SelectionView): Markup[] {
  const byId = new Map(view.markups.map((m) => [m.id, m]));
  return view.selectedIds.map((id) => byId.get(id)).filter((m): m is Markup => !!m && !isHidden(m));
}

export function resizableBox(markup: Markup): Bounds | null {
  if (!RESIZABLE.has(markup.type)) return null;
  const path = markup.paths[0] ?? [];
  return path.length >= 4 ? pointsBounds(path) : null;
}

/** Handle centres: 0 top-left, then clockwise to 7 left-middle. */
export function handleCentres(box: Bounds): Point[] {
  const { x, y, w, h } = box;
  return [
    { x, y },
    { x: x + w / 2, y },
    { x: x + w, y },
    { x: x + w, y: y + h / 2 },
    { x: x + w, y: y + h },
    { x: x + w / 2, y: y + h },
    { x, y: y + h },
    { x, y: y + h / 2 },
  ];
}

export interface HandleGrab {
  markupId: string;
  handle: number;
  box: Bounds;
}

export function handleAt(view: SelectionView, at: Point, zoom: number): HandleGrab | null {
  const half = HANDLE_HALF_PX / zoom;
  for (const markup of selectedMarkups(view)) {
    const box = resizableBox(markup);
    if (!box) continue;
    const handle = handleCentres(box).findIndex((c) => Math.abs(at.x - c.x) <= half && Math.abs(at.y - c.y) <= half);
    if (handle >= 0) return { markupId: markup.id, handle, box };
  }
  return null;
}

export interface VertexGrab {
  markupId: string;
  pathIndex: number;
  pointIndex: number;
  point: Point;
}

/** The first vertex within the radius among the given paths of the selected markups. */
function vertexWithin(view: SelectionView, at: Point, radius: number, onlySelectedShapes: boolean): VertexGrab | null {
  for (const markup of selectedMarkups(view)) {
    if (NO_VERTEX_GRAB.has(markup.type)) continue;
    const shapes = onlySelectedShapes ? view.selectedShapes[markup.id] : undefined;
    const limit = shapes && shapes.length > 0 ? new Set(shapes) : null;
    for (let pathIndex = 0; pathIndex < markup.paths.length; pathIndex++) {
      if (limit && !limit.has(pathIndex)) continue;
      const path = markup.paths[pathIndex];
      const pointIndex = path.findIndex((p) => Math.hypot(p.x - at.x, p.y - at.y) <= radius);
      if (pointIndex >= 0) return { markupId: markup.id, pathIndex, pointIndex, point: path[pointIndex] };
    }
  }
  return null;
}

export function vertexAt(view: SelectionView, at: Point, zoom: number): VertexGrab | null {
  return vertexWithin(view, at, VERTEX_GRAB_PX / zoom, false);
}

/** The vertex the hover ring marks: only within the selected shapes. */
export function hoverVertexAt(view: SelectionView, at: Point, zoom: number): VertexGrab | null {
  return vertexWithin(view, at, HOVER_SEARCH_PX / zoom, true);
}

const HANDLE_CURSORS = ['nwse-resize', 'ns-resize', 'nesw-resize', 'ew-resize', 'nwse-resize', 'ns-resize', 'nesw-resize', 'ew-resize'];

export function resizeCursor(handle: number): string {
  return HANDLE_CURSORS[handle] ?? 'default';
}

/** Which edges each handle drags: left, top, right, bottom. */
const HANDLE_EDGES: readonly [boolean, boolean, boolean, boolean][] = [
  [true, true, false, false],
  [false, true, false, false],
  [false, true, true, false],
  [false, false, true, false],
  [false, false, true, true],
  [false, false, false, true],
  [true, false, false, true],
  [true, false, false, false],
];

/** The box after one pointer step; sizes are raised to the minimum, the origin is left as it is. */
export function resizedBox(box: Bounds, handle: number, dx: number, dy: number, minimum: { w: number; h: number }): Bounds {
  const [left, top, right, bottom] = HANDLE_EDGES[handle] ?? [false, false, false, false];
  let { x, y, w, h } = box;
  if (left) {
    x += dx;
    w -= dx;
  }
  if (top) {
    y += dy;
    h -= dy;
  }
  if (right) w += dx;
  if (bottom) h += dy;
  return { x, y, w: Math.max(w, minimum.w), h: Math.max(h, minimum.h) };
}

function legendFontSize(props: Markup['properties']): number {
  const raw = props.labelFontSize ?? props.fontSize ?? 12;
  const f = Number(raw);
  return Number.isFinite(f) ? Math.min(36, Math.max(8, f)) : 12;
}

/** The smallest box a legend or highlight may be resized to. */
export function minimumSize(markup: Markup, pageMarkups: readonly Markup[]): { w: number; h: number } {
  if (markup.type !== 'legend') return { w: 10, h: 10 };
  const props = markup.properties ?? {};
  const f = legendFontSize(props);
  const title = props.showTitle === false ? 0 : f + Math.max(8, 0.65 * f);
  const rows = legendMarkups(pageMarkups).length;
  return { w: 160, h: 20 + title + rows * Math.max(15, f + 6) };
}

export function boxPath(box: Bounds): Point[] {
  return [
    { x: box.x, y: box.y },
    { x: box.x + box.w, y: box.y },
    { x: box.x + box.w, y: box.y + box.h },
    { x: box.x, y: box.y + box.h },
  ];
}
