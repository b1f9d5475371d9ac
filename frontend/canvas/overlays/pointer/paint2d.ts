// The few 2D-context strokes and fills the pointer overlay's painters share.
// Each sets every style it uses, so no painter depends on what ran before it.
import type { Point } from '../../../model/geometry';
import { segmentDashes } from '../../../model/markupStyle';

export interface Ink {
  color: string;
  alpha?: number;
}

export interface Pen extends Ink {
  width: number;
  cap?: CanvasLineCap;
  join?: CanvasLineJoin;
}

export function tracePath(ctx: CanvasRenderingContext2D, points: readonly Point[], closed: boolean): void {
  if (points.length === 0) return;
  ctx.moveTo(points[0].x, points[0].y);
  for (let i = 1; i < points.length; i++) ctx.lineTo(points[i].x, points[i].y);
  if (closed) ctx.closePath();
}

export function fillCurrent(ctx: CanvasRenderingContext2D, ink: Ink): void {
  ctx.globalAlpha = ink.alpha ?? 1;
  ctx.fillStyle = ink.color;
  ctx.fill();
}

export function strokeCurrent(ctx: CanvasRenderingContext2D, pen: Pen): void {
  ctx.globalAlpha = pen.alpha ?? 1;
  ctx.strokeStyle = pen.color;
  ctx.lineWidth = pen.width;
  ctx.lineCap = pen.cap ?? 'butt';
  ctx.lineJoin = pen.join ?? 'miter';
  ctx.stroke();
}

export function fillPolygon(ctx: CanvasRenderingContext2D, points: readonly Point[], ink: Ink): void {
  if (points.length < 3) return;
  ctx.beginPath();
  tracePath(ctx, points, true);
  fillCurrent(ctx, ink);
}

export function circle(ctx: CanvasRenderingContext2D, at: Point, radius: number): void {
  ctx.beginPath();
  ctx.arc(at.x, at.y, radius, 0, 2 * Math.PI);
}

/**
 * Filled dots with an outline centred on their rims, in one path: one fill
 * and one stroke for all, however many points a shape has.
 */
export function dots(ctx: CanvasRenderingContext2D, points: readonly Point[], radius: number, fill: string, rim: Pen): void {
  if (points.length === 0) return;
  ctx.beginPath();
  for (const p of points) {
    ctx.moveTo(p.x + radius, p.y);
    ctx.arc(p.x, p.y, radius, 0, 2 * Math.PI);
  }
  fillCurrent(ctx, { color: fill });
  strokeCurrent(ctx, rim);
}

export interface DashedPen extends Ink {
  width: number;
  alpha: number;
  /** In screen pixels. */
  dash: { dash: number; gap: number } | null;
}

/**
 * Strokes a path at view scale `scale` the way the markup picture does:
 * solid as one round-jointed line, dashed segment by segment with the
 * pattern restarting at every corner.
 */
export function strokeStyledPath(ctx: CanvasRenderingContext2D, points: readonly Point[], closed: boolean, pen: DashedPen, scale: number): void {
  if (points.length < 2) return;
  ctx.beginPath();
  if (!pen.dash) {
    tracePath(ctx, points, closed);
    strokeCurrent(ctx, { ...pen, cap: 'round', join: 'round' });
    return;
  }
  const s = Math.max(0.0001, scale);
  const count = closed ? points.length : points.length - 1;
  for (let i = 0; i < count; i++) {
    const dashes = segmentDashes(points[i], points[(i + 1) % points.length], pen.dash.dash / s, pen.dash.gap / s);
    for (const [p, q] of dashes) {
      ctx.moveTo(p.x, p.y);
      ctx.lineTo(q.x, q.y);
    }
  }
  strokeCurrent(ctx, { ...pen, cap: 'butt', join: 'round' });
}
