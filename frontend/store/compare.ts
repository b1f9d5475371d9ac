// State of the page comparison overlay and its point alignment.
import type { Point } from '../model/geometry';

export interface AffineTransform {
  a: number;
  b: number;
  c: number;
  d: number;
  tx: number;
  ty: number;
}

export type AlignmentMode = 'page' | 'points' | 'drag';

export interface PointPair {
  base?: Point;
  overlay?: Point;
}

export interface PendingAlignmentPoint {
  step: 'base' | 'overlay';
  index: number;
}

export interface CompareState {
  active: boolean;
  targetPageId: string | null;
  opacity: number;
  showBase: boolean;
  showOverlay: boolean;
  alignmentMode: AlignmentMode;
  transform: AffineTransform;
  pointPairs: PointPair[];
  pendingPoint: PendingAlignmentPoint | null;
}

export const IDENTITY: AffineTransform = { a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0 };

export const INITIAL_COMPARE: CompareState = {
  active: false,
  targetPageId: null,
  opacity: 0.92,
  showBase: true,
  showOverlay: true,
  alignmentMode: 'page',
  transform: IDENTITY,
  pointPairs: [],
  pendingPoint: null,
};

const MIN_DETERMINANT = 1e-6;

function det3(m: readonly (readonly number[])[]): number {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

const homogeneous = (points: readonly Point[]) => points.map(({ x, y }) => [x, y, 1]);

/**
 * The affine map x' = a·x + c·y + tx, y' = b·x + d·y + ty that takes each
 * overlay point onto its base point (Cramer's rule), or null when either
 * set of points is collinear: the map would flatten the page or not exist.
 */
export function solveAlignment(pairs: readonly { base: Point; overlay: Point }[]): AffineTransform | null {
  const three = pairs.slice(0, 3);
  const rows = homogeneous(three.map((p) => p.overlay));
  const det = det3(rows);
  if (Math.abs(det) < MIN_DETERMINANT) return null;
  if (Math.abs(det3(homogeneous(three.map((p) => p.base)))) < MIN_DETERMINANT) return null;
  const solve = (target: number[]) => [0, 1, 2].map((column) => det3(rows.map((row, i) => row.map((v, j) => (j === column ? target[i] : v)))) / det);
  const [a, c, tx] = solve(pairs.map((p) => p.base.x));
  const [b, d, ty] = solve(pairs.map((p) => p.base.y));
  return { a, b, c, d, tx, ty };
}

/** Where a transform takes a point. */
export function applyTransform(t: AffineTransform, p: Point): Point {
  return { x: t.a * p.x + t.c * p.y + t.tx, y: t.b * p.x + t.d * p.y + t.ty };
}

/** The transform that undoes this one, or null when it flattens the plane. */
export function invertTransform(t: AffineTransform): AffineTransform | null {
  const det = t.a * t.d - t.b * t.c;
  if (Math.abs(det) < MIN_DETERMINANT) return null;
  const a = t.d / det;
  const b = -t.b / det;
  const c = -t.c / det;
  const d = t.a / det;
  return { a, b, c, d, tx: -(a * t.tx + c * t.ty), ty: -(b * t.tx + d * t.ty) };
}

/** The comparison after one click of point alignment. */
export function recordAlignmentPoint(compare: CompareState, point: Point): CompareState {
  const pending = compare.pendingPoint;
  if (compare.alignmentMode !== 'points' || !pending) return compare;
  const pointPairs = [...compare.pointPairs];
  if (pending.step === 'base') {
    pointPairs[pending.index] = { ...pointPairs[pending.index], base: point };
    return { ...compare, pointPairs, pendingPoint: { step: 'overlay', index: pending.index } };
  }
  pointPairs[pending.index] = { ...pointPairs[pending.index], overlay: point };
  const complete = pointPairs.filter((p): p is { base: Point; overlay: Point } => !!p?.base && !!p?.overlay);
  if (complete.length < 3) return { ...compare, pointPairs, pendingPoint: { step: 'base', index: pending.index + 1 } };
  const transform = solveAlignment(complete);
  if (!transform) return { ...compare, pointPairs, pendingPoint: null };
  return { ...compare, pointPairs, transform, alignmentMode: 'drag', pendingPoint: null };
}
