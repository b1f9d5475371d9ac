// State of the page comparison overlay and its point alignment.
import type { Point } from './geometry';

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
  return (
    m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
    m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])
  );
}

/**
 * The affine map x' = a·x + c·y + tx, y' = b·x + d·y + ty that takes each
 * overlay point onto its base point (Cramer's rule), or null when the
 * overlay points are collinear.
 */
export function solveAlignment(pairs: readonly { base: Point; overlay: Point }[]): AffineTransform | null {
  const rows = pairs.slice(0, 3).map(({ overlay }) => [overlay.x, overlay.y, 1]);
  const det = det3(rows);
  if (Math.abs(det) < MIN_DETERMINANT) return null;
  const solve = (target: number[]) =>
    [0, 1, 2].map((column) => det3(rows.map((row, i) => row.map((v, j) => (j === column ? target[i] : v)))) / det);
  const [a, c, tx] = solve(pairs.map((p) => p.base.x));
  const [b, d, ty] = solve(pairs.map((p) => p.base.y));
  return { a, b, c, d, tx, ty };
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
