// @vitest-environment jsdom
// One pointer move while an area of 200 points is being drawn: the full
// crosshair with its snap mark and length badge, and the area's preview
// (fill, dashed outline, 199 vertex dots) following the pointer. What is
// measured is the overlay's own work for the move: its change check, the
// paint scheduling and every call it makes on the 2D context. The context
// here does nothing, so the rasterising that the web view does on top is not
// in this figure. Reference: < 2 ms a move.
import { bench, describe, vi } from 'vitest';
import type { Point } from '../../../model/geometry';
import type { ToolPreview } from '../../../tools/toolEvents';
import { PointerOverlay } from './pointerOverlay';

const POINTS = 200;
const noop = () => {};
const silentContext = {
  setTransform: noop,
  clearRect: noop,
  beginPath: noop,
  moveTo: noop,
  lineTo: noop,
  closePath: noop,
  arc: noop,
  rect: noop,
  fill: noop,
  stroke: noop,
  fillRect: noop,
  fillText: noop,
  measureText: (text: string) => ({ width: 6 * text.length, fontBoundingBoxAscent: 11, fontBoundingBoxDescent: 3 }),
};
vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(silentContext as never);

// A ragged ring of points, a duct run traced round a room.
const ring: Point[] = Array.from({ length: POINTS - 1 }, (_, i) => {
  const a = (2 * Math.PI * i) / (POINTS - 1);
  const r = 900 + 40 * Math.sin(7 * a);
  return { x: 1500 + r * Math.cos(a), y: 1200 + r * Math.sin(a) };
});
const style = { color: '#3b82f6', alpha: 0.3, width: 1.5, dash: { dash: 22, gap: 10 } };
const view = { x: -200, y: -150, scale: 0.45 };

let paint: (() => void) | null = null;
const overlay = new PointerOverlay(document.createElement('div'), { devicePixelRatio: () => 1, requestPaint: (p) => (paint = p) });
overlay.update({ view, screen: { width: 1280, height: 800 }, dark: false, pixelsPerFoot: 54 });

let step = 0;
function move(): void {
  step++;
  const at = { x: 400 + (step % 300), y: 300 + (step % 200) };
  const world = { x: (at.x - view.x) / view.scale, y: (at.y - view.y) / view.scale };
  const preview: ToolPreview = { kind: 'area', points: [...ring, world], style, zoom: view.scale };
  overlay.update({ cursor: { at, snap: at, badge: `${step % 90}' ${step % 12}"` }, preview });
  const due = paint;
  paint = null;
  due?.();
}

describe('pointer overlay', () => {
  bench(`one move: full crosshair, badge and a ${POINTS}-point dashed area preview (reference < 2 ms)`, move, { time: 2000 });
});
