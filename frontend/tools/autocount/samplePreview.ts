import type { PageBounds } from '../../platform/pageAddresses';
import type { Box } from '../../project/rect';
import { WORLD_UNITS_PER_POINT } from '../../model/units';
// The tile that shows the framed sample with a little of its surroundings.

export interface SampleTile {
  /** In PDF points. */
  x: number;
  y: number;
  w: number;
  h: number;
  /** The box the image is fitted into, in CSS pixels. */
  boxWidth: number;
  boxHeight: number;
}

export function sampleTile([x0, y0, x1, y1]: PageBounds, region: Box): SampleTile {
  const left = x0 + region.x / WORLD_UNITS_PER_POINT;
  const top = y0 + region.y / WORLD_UNITS_PER_POINT;
  const w = region.width / WORLD_UNITS_PER_POINT;
  const h = region.height / WORLD_UNITS_PER_POINT;
  const m = Math.min(12, Math.max(2, 0.15 * Math.min(w, h)));
  const x = Math.max(x0, left - m);
  const y = Math.max(y0, top - m);
  const tw = Math.max(1, Math.min(x1, left + w + m) - x);
  const th = Math.max(1, Math.min(y1, top + h + m) - y);
  const k = Math.min(180 / (tw * WORLD_UNITS_PER_POINT), 110 / (th * WORLD_UNITS_PER_POINT), 4);
  return { x, y, w: tw, h: th, boxWidth: Math.max(44, tw * WORLD_UNITS_PER_POINT * k), boxHeight: Math.max(44, th * WORLD_UNITS_PER_POINT * k) };
}
