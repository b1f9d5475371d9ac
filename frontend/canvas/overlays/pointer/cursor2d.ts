// The crosshair that stands for the pointer while a drawing tool is active,
// its snap mark and the length badge, in screen pixels.
import type { Point } from '../../../model/geometry';
import type { CursorModel } from '../../../tools/cursorModel';
import type { Size } from '../../../model/viewMath';
import { circle, fillCurrent, strokeCurrent } from './paint2d';

const RING = 14;
const ARM = 10;
const GUIDE_GAP = 26;
const SNAP_MARK = 6;
const SNAP_COLOR = '#10b981';
const BADGE_OFFSET = 15;
const BADGE_MARGIN = 4;
const BADGE_FONT = 'bold 12px Arial';
/** The line height of the badge font where the engine gives no font metrics. */
const FALLBACK_TEXT_HEIGHT = 14;

/**
 * The crosshair stands on the device pixel grid so that its one-pixel lines
 * stay one crisp pixel wide instead of two grey ones; `ratio` is device
 * pixels per screen pixel.
 */
export function drawCursor2d(ctx: CanvasRenderingContext2D, model: CursorModel, screen: Size, dark: boolean, ratio: number): void {
  const ink = dark ? '#ffffff' : '#000000';
  const at = { x: onPixelGrid(model.at.x, ratio), y: onPixelGrid(model.at.y, ratio) };
  circle(ctx, at, RING);
  strokeCurrent(ctx, { width: 2, color: ink, alpha: 0.8 });
  ctx.beginPath();
  ctx.moveTo(at.x - ARM, at.y);
  ctx.lineTo(at.x + ARM, at.y);
  ctx.moveTo(at.x, at.y - ARM);
  ctx.lineTo(at.x, at.y + ARM);
  strokeCurrent(ctx, { width: 1, color: ink, alpha: 0.8 });
  drawGuides(ctx, at, screen, ink);
  if (model.snap) {
    const snapAt = (v: number) => Math.round((v - SNAP_MARK / 2) * ratio) / ratio;
    ctx.globalAlpha = 1;
    ctx.fillStyle = SNAP_COLOR;
    ctx.fillRect(snapAt(model.snap.x), snapAt(model.snap.y), SNAP_MARK, SNAP_MARK);
  }
  if (model.badge !== null) drawBadge(ctx, model.badge, at, dark);
}

/** The nearest position where a line one screen pixel wide covers whole device pixels. */
function onPixelGrid(v: number, ratio: number): number {
  const half = (Math.max(1, Math.round(ratio)) % 2) / 2;
  return (Math.round(v * ratio - half) + half) / ratio;
}

/** Faint lines from just outside the ring to the canvas edges. */
function drawGuides(ctx: CanvasRenderingContext2D, at: Point, screen: Size, ink: string): void {
  const { x, y } = at;
  ctx.beginPath();
  ctx.moveTo(x, y - GUIDE_GAP);
  ctx.lineTo(x, 0);
  ctx.moveTo(x, y + GUIDE_GAP);
  ctx.lineTo(x, screen.height);
  ctx.moveTo(x - GUIDE_GAP, y);
  ctx.lineTo(0, y);
  ctx.moveTo(x + GUIDE_GAP, y);
  ctx.lineTo(screen.width, y);
  strokeCurrent(ctx, { width: 1, color: ink, alpha: 0.2 });
}

function drawBadge(ctx: CanvasRenderingContext2D, text: string, at: Point, dark: boolean): void {
  ctx.font = BADGE_FONT;
  const metrics = ctx.measureText(text);
  const ascent = metrics.fontBoundingBoxAscent;
  const descent = metrics.fontBoundingBoxDescent;
  const known = Number.isFinite(ascent) && Number.isFinite(descent);
  const height = known ? ascent + descent : FALLBACK_TEXT_HEIGHT;
  const left = at.x + BADGE_OFFSET;
  const top = at.y + BADGE_OFFSET;
  ctx.beginPath();
  // whole pixels, so that the border stays on the grid the crosshair stands on
  ctx.rect(left, top, Math.round(metrics.width) + 2 * BADGE_MARGIN, Math.round(height) + 2 * BADGE_MARGIN);
  fillCurrent(ctx, { color: dark ? '#374151' : '#ffffff', alpha: 0.9 });
  strokeCurrent(ctx, { width: 1, color: dark ? '#9ca3af' : '#374151' });
  ctx.globalAlpha = 1;
  ctx.fillStyle = dark ? '#ffffff' : '#000000';
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';
  ctx.fillText(text, left + BADGE_MARGIN, top + BADGE_MARGIN + (known ? ascent : 0.8 * FALLBACK_TEXT_HEIGHT));
}
