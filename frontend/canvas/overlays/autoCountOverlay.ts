// The automatic count's candidates over the page, in screen pixels: a filled
// box with a dark halo and a bright outline, and a cross with a dot on the
// centre, coloured by status.
import type { Graphics } from 'pixi.js';
import type { AutoCountCandidate } from '../../store/autoCountSlice';
import type { ViewState } from '../../model/viewMath';
import type { Bounds, Box } from '../../project/rect';

const LOOK = {
  accepted: { fill: 0x10b981, fillAlpha: 0.28, halo: 0x064e3b, line: 0x00e676 },
  low: { fill: 0xfacc15, fillAlpha: 0.3, halo: 0x713f12, line: 0xffd54f },
  rejected: { fill: 0x64748b, fillAlpha: 0.18, halo: 0x450a0a, line: 0xef4444 },
} as const;
const MIN_BOX = 10;
const HALO = 7;
const LINE = 3;
const ARM = 7;
const DOT = 5;

export interface OverlayStats {
  onScreen: number;
  /** Whole-pixel screen bounds of all boxes, or null when there are none. */
  bounds: Box | null;
}

export function screenBox(c: AutoCountCandidate, view: ViewState): Bounds {
  const w = Math.max(MIN_BOX, c.bbox.width * view.scale);
  const h = Math.max(MIN_BOX, c.bbox.height * view.scale);
  const cx = view.x + (c.bbox.x + c.bbox.width / 2) * view.scale;
  const cy = view.y + (c.bbox.y + c.bbox.height / 2) * view.scale;
  return { x: cx - w / 2, y: cy - h / 2, w, h };
}

export function drawAutoCountOverlay(g: Graphics, candidates: readonly AutoCountCandidate[], view: ViewState, screen: { width: number; height: number }): OverlayStats {
  g.clear();
  let onScreen = 0;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const c of candidates) {
    const look = LOOK[c.status];
    const b = screenBox(c, view);
    minX = Math.min(minX, b.x);
    minY = Math.min(minY, b.y);
    maxX = Math.max(maxX, b.x + b.w);
    maxY = Math.max(maxY, b.y + b.h);
    if (b.x > screen.width || b.y > screen.height || b.x + b.w < 0 || b.y + b.h < 0) continue;
    onScreen++;
    g.rect(b.x, b.y, b.w, b.h).fill({ color: look.fill, alpha: look.fillAlpha });
    g.rect(b.x, b.y, b.w, b.h).stroke({ width: HALO, color: look.halo, alpha: 0.7 });
    g.rect(b.x, b.y, b.w, b.h).stroke({ width: LINE, color: look.line });
    const cx = view.x + c.center.x * view.scale;
    const cy = view.y + c.center.y * view.scale;
    g.moveTo(cx - ARM, cy)
      .lineTo(cx + ARM, cy)
      .moveTo(cx, cy - ARM)
      .lineTo(cx, cy + ARM)
      .stroke({ width: LINE, color: look.halo, alpha: 0.85 });
    g.circle(cx, cy, DOT).fill({ color: look.line });
  }
  const bounds = candidates.length ? { x: Math.round(minX), y: Math.round(minY), width: Math.round(maxX - minX), height: Math.round(maxY - minY) } : null;
  return { onScreen, bounds };
}
