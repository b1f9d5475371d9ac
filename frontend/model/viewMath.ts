// The view transform of the page canvas: a world point w shows at w × scale + (x, y).
import type { Box } from '../project/rect';

export interface ViewState {
  x: number;
  y: number;
  scale: number;
}

export const WHEEL_FACTOR = 1.2;
export const MIN_WHEEL_SCALE = 0.1;
export const MAX_WHEEL_SCALE = 20;
export const WASD_STEP = 15;
const MAX_HIT_SCALE = 2.5;

export interface Size {
  width: number;
  height: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** One wheel step; a positive vertical delta zooms out, anything else in. The world point under the pointer stays put. */
export function wheelZoom(view: ViewState, deltaY: number, pointer: { x: number; y: number }): ViewState {
  const wanted = deltaY > 0 ? view.scale / WHEEL_FACTOR : view.scale * WHEEL_FACTOR;
  const scale = clamp(wanted, MIN_WHEEL_SCALE, MAX_WHEEL_SCALE);
  const worldX = (pointer.x - view.x) / view.scale;
  const worldY = (pointer.y - view.y) / view.scale;
  return { scale, x: pointer.x - worldX * scale, y: pointer.y - worldY * scale };
}

/** The page's bounds at 0.9 of the screen, centred; undefined for an empty page. */
export function fitView(bounds: Box, screen: Size): ViewState | undefined {
  if (!(bounds.width > 0) || !(bounds.height > 0)) return undefined;
  const scale = 0.9 * Math.min(screen.width / bounds.width, screen.height / bounds.height);
  return centred(bounds, screen, scale);
}

function centred(bounds: Box, screen: Size, scale: number): ViewState {
  return {
    scale,
    x: screen.width / 2 - (bounds.x + bounds.width / 2) * scale,
    y: screen.height / 2 - (bounds.y + bounds.height / 2) * scale,
  };
}

export interface Quad {
  ul: [number, number];
  ur: [number, number];
  lr: [number, number];
  ll: [number, number];
}

/** The view that shows every search hit, at most at scale 2.5. */
export function searchHitsView(hits: readonly Quad[], screen: Size): ViewState | undefined {
  if (hits.length === 0) return undefined;
  let left = Infinity;
  let right = -Infinity;
  let top = Infinity;
  let bottom = -Infinity;
  for (const q of hits) {
    left = Math.min(left, q.ul[0], q.ll[0]);
    right = Math.max(right, q.ur[0], q.lr[0]);
    top = Math.min(top, q.ul[1], q.ur[1]);
    bottom = Math.max(bottom, q.ll[1], q.lr[1]);
  }
  const box = { x: left, y: top, width: right - left, height: bottom - top };
  const raw = Math.min((screen.width - 200) / box.width, (screen.height - 200) / box.height);
  const scale = clamp(Number.isFinite(raw) && raw > 0 ? raw : MAX_HIT_SCALE, MIN_WHEEL_SCALE, MAX_HIT_SCALE);
  return centred(box, screen, scale);
}

/** The shift of one frame for the held view keys; opposite keys cancel. */
export function wasdShift(held: ReadonlySet<string>): { dx: number; dy: number } {
  const on = (k: string) => (held.has(k) ? 1 : 0);
  return { dx: (on('a') - on('d')) * WASD_STEP, dy: (on('w') - on('s')) * WASD_STEP };
}

/** The 4 × 5 colour matrix of the page image, or null for no filter. Alpha passes unchanged. */
export function displayMatrix(dark: boolean, monochrome: boolean): number[] | null {
  const [r, g, b] = [0.2126, 0.7152, 0.0722];
  const alpha = [0, 0, 0, 1, 0];
  if (!dark && !monochrome) return null;
  if (!dark) return [r, g, b, 0, 0, r, g, b, 0, 0, r, g, b, 0, 0, ...alpha];
  if (!monochrome) return [-1, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, -1, 0, 1, ...alpha];
  return [-r, -g, -b, 0, 1, -r, -g, -b, 0, 1, -r, -g, -b, 0, 1, ...alpha];
}

/** The part of the world that the screen shows. */
export function visibleWorld(view: ViewState, screen: Size): Box {
  return { x: -view.x / view.scale, y: -view.y / view.scale, width: screen.width / view.scale, height: screen.height / view.scale };
}
