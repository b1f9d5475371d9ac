// The crosshair that stands for the pointer while a drawing tool is active,
// its snap mark and the length badge, in screen pixels.
import type { CursorModel } from '../../../tools/cursorModel';
import type { Size } from '../../view/viewMath';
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

export function drawCursor2d(ctx: CanvasRenderingContext2D, model: CursorModel, screen: Size, dark: boolean): void {
  const ink = dark ? '#ffffff' : '#000000';
  const { x, y } = model.at;
  circle(ctx, model.at, RING);
  strokeCurrent(ctx, { width: 2, color: ink, alpha: 0.8 });
  ctx.beginPath();
  ctx.moveTo(x - ARM, y);
  ctx.lineTo(x + ARM, y);
  ctx.moveTo(x, y - ARM);
  ctx.lineTo(x, y + ARM);
  strokeCurrent(ctx, { width: 1, color: ink, alpha: 0.8 });
  drawGuides(ctx, model, screen, ink);
  if (model.snap) {
    ctx.globalAlpha = 1;
    ctx.fillStyle = SNAP_COLOR;
    ctx.fillRect(model.snap.x - SNAP_MARK / 2, model.snap.y - SNAP_MARK / 2, SNAP_MARK, SNAP_MARK);
  }
  if (model.badge !== null) drawBadge(ctx, model, dark);
}

/** Faint lines from just outside the ring to the canvas edges. */
function drawGuides(ctx: CanvasRenderingContext2D, model: CursorModel, screen: Size, ink: string): void {
  const { x, y } = model.at;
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

function drawBadge(ctx: CanvasRenderingContext2D, model: CursorModel, dark: boolean): void {
  const text = model.badge ?? '';
  ctx.font = BADGE_FONT;
  const metrics = ctx.measureText(text);
  const ascent = metrics.fontBoundingBoxAscent;
  const descent = metrics.fontBoundingBoxDescent;
  const known = Number.isFinite(ascent) && Number.isFinite(descent);
  const height = known ? ascent + descent : FALLBACK_TEXT_HEIGHT;
  const left = model.at.x + BADGE_OFFSET;
  const top = model.at.y + BADGE_OFFSET;
  ctx.beginPath();
  ctx.rect(left, top, metrics.width + 2 * BADGE_MARGIN, height + 2 * BADGE_MARGIN);
  fillCurrent(ctx, { color: dark ? '#374151' : '#ffffff', alpha: 0.9 });
  strokeCurrent(ctx, { width: 1, color: dark ? '#9ca3af' : '#374151' });
  ctx.globalAlpha = 1;
  ctx.fillStyle = dark ? '#ffffff' : '#000000';
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';
  ctx.fillText(text, left + BADGE_MARGIN, top + BADGE_MARGIN + (known ? ascent : 0.8 * FALLBACK_TEXT_HEIGHT));
}
