// Geometry edits of one markup for the selection actions; each answers a
// re-measured copy, or null when nothing of the markup should remain.
import { pointInPolygon, type Point } from './geometry';
import { holeIndicesOf, isDegenerate, measureMarkup, type Markup } from './markup';

export interface Offset {
  x: number;
  y: number;
}

function selectionSet(indices: readonly number[] | undefined): Set<number> | null {
  return indices && indices.length > 0 ? new Set(indices) : null;
}

function shift(point: Point, offset: Offset): Point {
  return { x: point.x + offset.x, y: point.y + offset.y };
}

export function remeasured(markup: Markup, paths: Point[][]): Markup {
  return { ...markup, paths, properties: measureMarkup(paths, markup.type, markup.properties) };
}

/** Keeps the paths flagged in `keep`; hole indices follow the paths that remain. */
function keepPaths(markup: Markup, paths: Point[][], keep: readonly boolean[]): Markup {
  const newIndex: number[] = [];
  let next = 0;
  for (let i = 0; i < paths.length; i++) newIndex.push(keep[i] ? next++ : -1);
  const kept = paths.filter((_, i) => keep[i]);
  if (!Array.isArray(markup.properties?.holeIndices)) return remeasured(markup, kept);
  const holeIndices = holeIndicesOf(markup.properties)
    .filter((i) => newIndex[i] !== undefined && newIndex[i] >= 0)
    .map((i) => newIndex[i]);
  return remeasured({ ...markup, properties: { ...markup.properties, holeIndices } }, kept);
}

/** What is left of a markup after deleting its selected points or shapes. */
export function deleteSelectedParts(markup: Markup, points: readonly number[] | undefined, shapes: readonly number[] | undefined): Markup | null {
  const pointSel = selectionSet(points);
  const shapeSel = selectionSet(shapes);
  if (!pointSel && !shapeSel) return null;
  if (markup.type === 'count' && pointSel) {
    const first = (markup.paths[0] ?? []).filter((_, i) => !pointSel.has(i));
    return first.length === 0 ? null : remeasured(markup, [first, ...markup.paths.slice(1)]);
  }
  if (shapeSel) {
    const keep = markup.paths.map((_, i) => !shapeSel.has(i));
    return keep.some(Boolean) ? keepPaths(markup, markup.paths, keep) : null;
  }
  if (markup.type === 'note' || isDegenerate(markup.type, markup.properties)) return null;
  const minimum = markup.type === 'area' ? 3 : 2;
  const trimmed = markup.paths.map((path) => path.filter((_, i) => !pointSel!.has(i)));
  const keep = trimmed.map((path) => path.length >= minimum);
  return keep.some(Boolean) ? keepPaths(markup, trimmed, keep) : null;
}

/**
 * Moves the selected shapes (or all), only their selected vertices when
 * points are selected. A selected hole moves as the shape it is; any other
 * hole inside a moving shell travels with it whole, also when only some of
 * the shell's vertices move. (A selected hole that stayed behind would leave
 * the cut-out outside its area.)
 */
export function moveSelectedParts(markup: Markup, offset: Offset, points: readonly number[] | undefined, shapes: readonly number[] | undefined): Markup {
  const pointSel = selectionSet(points);
  const shapeSel = selectionSet(shapes);
  const holes = new Set(holeIndicesOf(markup.properties));
  const movingShells = markup.paths.filter((_, i) => !holes.has(i) && (!shapeSel || shapeSel.has(i)));
  const paths = markup.paths.map((path, i) => {
    if (holes.has(i) && !shapeSel?.has(i)) {
      if (path.length === 0) return path;
      const inside = movingShells.some((shell) => shell.length >= 3 && pointInPolygon(path[0], shell));
      return inside ? path.map((p) => shift(p, offset)) : path;
    }
    if (shapeSel && !shapeSel.has(i)) return path;
    return path.map((p, j) => (!pointSel || pointSel.has(j) ? shift(p, offset) : p));
  });
  return remeasured(markup, paths);
}

/** The markup with one vertex moved, or null when it is missing or a hole would leave its shell. */
export function moveOneVertex(markup: Markup, pathIndex: number, pointIndex: number, offset: Offset): Markup | null {
  const path = markup.paths[pathIndex];
  const old = path?.[pointIndex];
  if (!old) return null;
  const moved = shift(old, offset);
  const holes = new Set(holeIndicesOf(markup.properties));
  if (holes.has(pathIndex)) {
    const shell = markup.paths.find((p, i) => !holes.has(i) && p.length >= 3 && pointInPolygon(old, p));
    if (shell && !pointInPolygon(moved, shell)) return null;
  }
  const paths = markup.paths.map((p, i) => (i === pathIndex ? p.map((q, j) => (j === pointIndex ? moved : q)) : p));
  return remeasured(markup, paths);
}

export function offsetMarkupPaths(paths: readonly Point[][], offset: Offset): Point[][] {
  return paths.map((path) => path.map((p) => shift(p, offset)));
}
