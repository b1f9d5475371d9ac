// Pure geometry on world-unit points, shared by measurement, the canvas,
// the tools and the export.
import type { Point } from '../project/markupTypes';
import type { Bounds } from '../project/rect';

export type { Point } from '../project/markupTypes';

export interface ClosestPoint {
  point: Point;
  distance: number;
}

export interface NearestSegment extends ClosestPoint {
  /** Index of the segment's start point. */
  index: number;
}

export function pointDistance(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}

/** Sum of the edges between consecutive points; never the closing edge. */
export function polylineLength(path: readonly Point[]): number {
  let total = 0;
  for (let i = 1; i < path.length; i++) total += pointDistance(path[i - 1], path[i]);
  return total;
}

export function polylineMidpoint(path: readonly Point[]): Point {
  if (path.length === 0) return { x: 0, y: 0 };
  if (path.length < 2) return { ...path[0] };
  const half = polylineLength(path) / 2;
  let walked = 0;
  for (let i = 1; i < path.length; i++) {
    const a = path[i - 1];
    const b = path[i];
    const length = pointDistance(a, b);
    if (length === 0) continue;
    if (walked + length >= half) {
      const t = (half - walked) / length;
      return { x: a.x + t * (b.x - a.x), y: a.y + t * (b.y - a.y) };
    }
    walked += length;
  }
  return { ...path[path.length - 1] };
}

export function pointsBounds(points: readonly Point[]): Bounds {
  if (points.length === 0) return { x: 0, y: 0, w: 0, h: 0 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of points) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  return { x: minX, y: minY, w: maxX - minX, h: maxY - minY };
}

function crossTerm(a: Point, b: Point): number {
  return a.x * b.y - b.x * a.y;
}

function signedArea(path: readonly Point[]): number {
  let sum = 0;
  for (let i = 0; i < path.length; i++) sum += crossTerm(path[i], path[(i + 1) % path.length]);
  return sum / 2;
}

/** Shoelace area of the implicitly closed polygon. */
export function polygonArea(path: readonly Point[]): number {
  if (path.length < 3) return 0;
  return Math.abs(signedArea(path));
}

export function polygonCentroid(path: readonly Point[]): Point {
  if (path.length === 0) return { x: 0, y: 0 };
  if (path.length < 3) {
    const sx = path.reduce((s, p) => s + p.x, 0);
    const sy = path.reduce((s, p) => s + p.y, 0);
    return { x: sx / path.length, y: sy / path.length };
  }
  const area = signedArea(path);
  if (area === 0) return { ...path[0] };
  let cx = 0;
  let cy = 0;
  for (let i = 0; i < path.length; i++) {
    const a = path[i];
    const b = path[(i + 1) % path.length];
    const c = crossTerm(a, b);
    cx += (a.x + b.x) * c;
    cy += (a.y + b.y) * c;
  }
  return { x: cx / (6 * area), y: cy / (6 * area) };
}

/** Even-odd ray casting. */
export function pointInPolygon(point: Point, path: readonly Point[]): boolean {
  if (path.length < 3) return false;
  let inside = false;
  for (let i = 0, j = path.length - 1; i < path.length; j = i++) {
    const pi = path[i];
    const pj = path[j];
    if (pi.y > point.y !== pj.y > point.y && point.x < ((pj.x - pi.x) * (point.y - pi.y)) / (pj.y - pi.y) + pi.x) {
      inside = !inside;
    }
  }
  return inside;
}

export function closestPointOnSegment(p: Point, a: Point, b: Point): ClosestPoint {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSquared = dx * dx + dy * dy;
  if (lengthSquared === 0) return { point: { ...a }, distance: pointDistance(p, a) };
  const t = Math.min(1, Math.max(0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared));
  const point = { x: a.x + t * dx, y: a.y + t * dy };
  return { point, distance: pointDistance(p, point) };
}

/** The segment strictly nearer than `threshold`, or null. */
export function nearestSegment(p: Point, path: readonly Point[], threshold: number, closed: boolean): NearestSegment | null {
  if (path.length < 2) return null;
  let best: NearestSegment | null = null;
  let bestDistance = threshold;
  const segments = closed ? path.length : path.length - 1;
  for (let i = 0; i < segments; i++) {
    const hit = closestPointOnSegment(p, path[i], path[(i + 1) % path.length]);
    if (hit.distance < bestDistance) {
      bestDistance = hit.distance;
      best = { index: i, ...hit };
    }
  }
  return best;
}
