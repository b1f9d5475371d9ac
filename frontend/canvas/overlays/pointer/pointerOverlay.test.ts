// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Markup } from '../../../model/markup';
import type { CursorModel } from '../../../tools/cursorModel';
import type { ToolPreview } from '../../../tools/toolEvents';
import { PointerOverlay, type PointerOverlayInputs } from './pointerOverlay';
import { RecordingContext, type Painted, type Segment } from './recordingContext';

/** An overlay whose paints run only when the test says a frame has come. */
function rig(ratio = 1) {
  const ctx = new RecordingContext();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx as never);
  const host = document.createElement('div');
  let queue: (() => void)[] = [];
  const overlay = new PointerOverlay(host, { devicePixelRatio: () => ratio, requestPaint: (paint) => queue.push(paint) });
  const frame = () => {
    const due = queue;
    queue = [];
    for (const paint of due) paint();
  };
  return { ctx, host, overlay, frame };
}

afterEach(() => vi.restoreAllMocks());

const screen = { width: 400, height: 300 };
const view = { x: 0, y: 0, scale: 1 };
const cursorAt = (x: number, y: number, extra: Partial<CursorModel> = {}): CursorModel => ({ at: { x, y }, snap: null, badge: null, ...extra });
const hover: ToolPreview = { kind: 'hoverVertex', at: { x: 5, y: 5 } };
const base: PointerOverlayInputs = { view, screen, dark: false, cursor: null, preview: null, pixelsPerFoot: 1 };

const arcsOf = (p: Painted) => (p.op === 'fill' || p.op === 'stroke' ? p.path.filter((s): s is Extract<Segment, { kind: 'arc' }> => s.kind === 'arc') : []);
const rings = (painted: Painted[]) => painted.flatMap((p) => (p.op === 'stroke' ? arcsOf(p) : []));

describe('the overlay paints only when what it shows changes', () => {
  const cases: [string, Partial<PointerOverlayInputs>, Partial<PointerOverlayInputs>, number][] = [
    ['the same cursor made afresh', { cursor: cursorAt(10, 10) }, { cursor: cursorAt(10, 10) }, 0],
    ['the cursor moved', { cursor: cursorAt(10, 10) }, { cursor: cursorAt(11, 10) }, 1],
    ['a snap point appeared', { cursor: cursorAt(10, 10) }, { cursor: cursorAt(10, 10, { snap: { x: 10, y: 10 } }) }, 1],
    ['the badge changed', { cursor: cursorAt(10, 10, { badge: '1\' 0"' }) }, { cursor: cursorAt(10, 10, { badge: '2\' 0"' }) }, 1],
    ['the same preview', { preview: hover }, { preview: hover }, 0],
    ['a new preview', { preview: hover }, { preview: { ...hover } }, 1],
    ['the view moved under a preview', { preview: hover }, { view: { ...view, x: 3 } }, 1],
    ['the view moved under the crosshair alone', { cursor: cursorAt(10, 10) }, { view: { ...view, x: 3, scale: 2 } }, 0],
    ['the view moved with nothing shown', {}, { view: { ...view, x: 3 } }, 0],
    ['the theme changed under the crosshair', { cursor: cursorAt(10, 10) }, { dark: true }, 1],
    ['the theme changed under a preview alone', { preview: hover }, { dark: true }, 0],
    ['the page scale changed under a preview', { preview: hover }, { pixelsPerFoot: 54 }, 1],
  ];
  it.each(cases)('%s', (_name, first, second, expected) => {
    const r = rig();
    r.overlay.update({ ...base, ...first });
    r.frame();
    const before = r.overlay.stats.draws;
    r.overlay.update(second);
    r.frame();
    expect(r.overlay.stats.draws - before).toBe(expected);
  });

  it('many updates inside one frame give one paint of the last inputs', () => {
    const r = rig(2);
    for (let x = 0; x < 20; x++) r.overlay.update({ ...base, cursor: cursorAt(x, 10) });
    r.frame();
    r.frame();
    expect(r.overlay.stats.draws).toBe(1);
    expect(rings(r.ctx.painted).map((a) => a.at)).toEqual([{ x: 19, y: 10 }]);
  });

  it('updates that cancel out before the frame paint nothing', () => {
    const r = rig();
    r.overlay.update({ ...base, cursor: cursorAt(10, 10) });
    r.frame();
    r.overlay.update({ cursor: cursorAt(50, 10) });
    r.overlay.update({ cursor: cursorAt(10, 10) });
    r.frame();
    expect(r.overlay.stats.draws).toBe(1);
  });

  it('clear() wipes the canvas at once and drops a paint still pending', () => {
    const r = rig();
    r.overlay.update({ ...base, cursor: cursorAt(10, 10), preview: hover });
    r.frame();
    r.overlay.update({ cursor: cursorAt(30, 10) });
    r.overlay.clear();
    expect(r.ctx.painted).toEqual([]);
    r.frame();
    expect(r.ctx.painted).toEqual([]);
    expect(r.overlay.stats.draws).toBe(1);
    // back over the canvas, the same preview shows again
    r.overlay.update({ cursor: cursorAt(10, 10), preview: hover });
    r.frame();
    expect(r.overlay.stats.draws).toBe(2);
  });

  it('is laid out only while it shows something, so an empty overlay costs the WebGL frames below it nothing', () => {
    const r = rig();
    const shown = () => r.overlay.canvas.style.display !== 'none';
    expect(shown()).toBe(false);
    r.overlay.update({ ...base, cursor: cursorAt(10, 10) });
    expect(shown()).toBe(false);
    r.frame();
    expect(shown()).toBe(true);
    r.overlay.update({ cursor: null, preview: hover });
    r.frame();
    expect(shown()).toBe(true);
    r.overlay.update({ preview: null });
    r.frame();
    expect(shown()).toBe(false);
    r.overlay.update({ cursor: cursorAt(10, 10) });
    r.frame();
    r.overlay.clear();
    expect(shown()).toBe(false);
  });

  it('dispose() removes the canvas and cancels the pending paint', () => {
    const r = rig();
    expect(r.host.contains(r.overlay.canvas)).toBe(true);
    r.overlay.update({ ...base, cursor: cursorAt(10, 10) });
    r.overlay.dispose();
    r.frame();
    r.overlay.update({ cursor: cursorAt(20, 10) });
    r.frame();
    expect(r.host.contains(r.overlay.canvas)).toBe(false);
    expect(r.overlay.stats.draws).toBe(0);
  });

  it('sizes its canvas to the screen times the pixel ratio, lets the pointer through, and repaints after a resize', () => {
    const r = rig(2);
    r.overlay.update({ ...base, cursor: cursorAt(10, 10) });
    r.frame();
    const { canvas } = r.overlay;
    expect([canvas.width, canvas.height, canvas.style.width, canvas.style.height]).toEqual([800, 600, '400px', '300px']);
    expect([canvas.style.position, canvas.style.pointerEvents]).toEqual(['absolute', 'none']);
    r.overlay.resize({ width: 500, height: 300 });
    expect(canvas.width).toBe(1000);
    r.frame();
    expect(r.overlay.stats.draws).toBe(2);
  });
});

/** What one paint of these inputs sends to the context, at pixel ratio 2 unless told. */
function paintOf(inputs: Partial<PointerOverlayInputs>, ratio = 2): Painted[] {
  const r = rig(ratio);
  r.overlay.update({ ...base, ...inputs });
  r.frame();
  return r.ctx.painted;
}

const only = <T extends Painted['op']>(painted: Painted[], op: T) => painted.filter((p): p is Extract<Painted, { op: T }> => p.op === op);
const movesOf = (p: Painted) => (p.op === 'stroke' ? p.path.flatMap((s) => (s.kind === 'move' ? [s.to] : [])) : []);
const linesOf = (p: Painted) => (p.op === 'stroke' ? p.path.flatMap((s) => (s.kind === 'line' ? [s.to] : [])) : []);

const square: { x: number; y: number }[] = [
  { x: 0, y: 0 },
  { x: 40, y: 0 },
  { x: 40, y: 40 },
  { x: 0, y: 40 },
];
const markup = (properties: Record<string, unknown>, type = 'area'): Markup => ({ id: 'm1', type, pageId: 'p', paths: [square], properties }) as Markup;

describe('what each picture sends to the context', () => {
  it('the crosshair: a ring round the pointer, arms, guides to the edges, in screen pixels', () => {
    const painted = paintOf({ cursor: cursorAt(100, 80) });
    const [ring, arms, guides] = only(painted, 'stroke');
    expect(ring.path).toEqual([{ kind: 'arc', at: { x: 100, y: 80 }, radius: 14 }]);
    expect([ring.style.lineWidth, ring.style.globalAlpha, ring.style.strokeStyle]).toEqual([2, 0.8, '#000000']);
    expect(ring.style.transform).toEqual([2, 0, 0, 2, 0, 0]);
    expect(linesOf(arms)).toEqual([
      { x: 110, y: 80 },
      { x: 100, y: 90 },
    ]);
    expect(linesOf(guides)).toEqual([
      { x: 100, y: 0 },
      { x: 100, y: 300 },
      { x: 0, y: 80 },
      { x: 400, y: 80 },
    ]);
    expect(guides.style.globalAlpha).toBe(0.2);
    expect(only(paintOf({ cursor: cursorAt(100, 80), dark: true }), 'stroke')[0].style.strokeStyle).toBe('#ffffff');
  });

  it.each([
    [1, { x: 100, y: 80 }, { x: 100.5, y: 80.5 }],
    [1, { x: 100.3, y: 79.8 }, { x: 100.5, y: 79.5 }],
    [2, { x: 100.3, y: 79.8 }, { x: 100.5, y: 80 }],
  ])('at pixel ratio %s the one-pixel lines of a crosshair at %o cover whole device pixels', (ratio, at, centre) => {
    const [ring, arms] = only(paintOf({ cursor: cursorAt(at.x, at.y, { badge: '1"' }) }, ratio), 'stroke');
    expect(arcsOf(ring)[0].at).toEqual(centre);
    expect(linesOf(arms)).toEqual([
      { x: centre.x + 10, y: centre.y },
      { x: centre.x, y: centre.y + 10 },
    ]);
  });

  it('the snap mark: a green 6 pixel square centred on the snap point', () => {
    const [mark] = only(paintOf({ cursor: cursorAt(50, 50, { snap: { x: 50, y: 50 } }) }), 'fillRect');
    expect(mark.rect).toEqual([47, 47, 6, 6]);
    expect(mark.style.fillStyle).toBe('#10b981');
  });

  it.each([
    [false, '#ffffff', '#374151', '#000000'],
    [true, '#374151', '#9ca3af', '#ffffff'],
  ])('the length badge 15 pixels right and below, with a 4 pixel margin (dark %s)', (dark, background, border, ink) => {
    const text = '10\' 0"';
    const painted = paintOf({ cursor: cursorAt(100, 80, { badge: text }), dark });
    const box = only(painted, 'fill')[0];
    expect(box.path).toEqual([{ kind: 'rect', x: 115, y: 95, w: 6 * text.length + 8, h: 14 + 8 }]);
    expect([box.style.fillStyle, box.style.globalAlpha]).toEqual([background, 0.9]);
    expect(only(painted, 'stroke').at(-1)?.style.strokeStyle).toBe(border);
    const [label] = only(painted, 'fillText');
    expect(label.text).toBe(text);
    expect(label.at).toEqual({ x: 119, y: 99 + 11 });
    expect([label.style.font, label.style.fillStyle]).toEqual(['bold 12px Arial', ink]);
  });

  it('the hover ring keeps its screen size at zoom 2, drawn through the view transform', () => {
    const painted = paintOf({ preview: { kind: 'hoverVertex', at: { x: 30, y: 20 } }, view: { x: 10, y: 5, scale: 2 } });
    const [halo, dotFill] = only(painted, 'fill');
    expect(arcsOf(halo)).toEqual([{ kind: 'arc', at: { x: 30, y: 20 }, radius: 5.5 }]);
    expect([halo.style.fillStyle, halo.style.globalAlpha]).toEqual(['#60a5fa', 0.24]);
    expect(halo.style.transform).toEqual([4, 0, 0, 4, 20, 10]);
    expect(arcsOf(dotFill)).toEqual([{ kind: 'arc', at: { x: 30, y: 20 }, radius: 2 }]);
    const [rim] = only(painted, 'stroke');
    expect([rim.style.lineWidth, rim.style.strokeStyle]).toEqual([1, '#2563EB']);
  });

  it('a dashed area restarts its pattern at every corner, fills at its alpha and dots all but the moving end', () => {
    const style = { color: '#ff0000', alpha: 0.3, width: 2, dash: { dash: 22, gap: 10 } };
    const painted = paintOf({ preview: { kind: 'area', points: square, style, zoom: 1 } });
    const [fill, dots] = only(painted, 'fill');
    expect([fill.style.fillStyle, fill.style.globalAlpha]).toEqual(['#ff0000', 0.3]);
    const dashed = only(painted, 'stroke')[0];
    expect(movesOf(dashed)).toEqual([
      { x: 0, y: 0 },
      { x: 32, y: 0 },
      { x: 40, y: 0 },
      { x: 40, y: 32 },
      { x: 40, y: 40 },
      { x: 8, y: 40 },
      { x: 0, y: 40 },
      { x: 0, y: 8 },
    ]);
    expect([dashed.style.lineCap, dashed.style.lineWidth, dashed.style.globalAlpha]).toEqual(['butt', 2, 0.3]);
    expect(arcsOf(dots)).toEqual(square.slice(0, 3).map((at) => ({ kind: 'arc', at, radius: 3 })));
    expect(dots.style.fillStyle).toBe('#ffffff');
  });

  it('a dotted line scales its pattern by the zoom and a solid one is a single round-capped line', () => {
    const dotted = { color: '#000000', alpha: 0.8, width: 1, dash: { dash: 2, gap: 5 } };
    const [stroke] = only(paintOf({ preview: { kind: 'polyline', points: square.slice(0, 2), style: dotted, dots: false, zoom: 2 } }), 'stroke');
    expect(movesOf(stroke).slice(0, 3)).toEqual([
      { x: 0, y: 0 },
      { x: 3.5, y: 0 },
      { x: 7, y: 0 },
    ]);
    expect(linesOf(stroke)[0]).toEqual({ x: 1, y: 0 });
    const solid = only(paintOf({ preview: { kind: 'polyline', points: square, style: { ...dotted, dash: null }, dots: true, zoom: 1 } }), 'stroke');
    expect([movesOf(solid[0]).length, linesOf(solid[0]).length, solid[0].style.lineCap]).toEqual([1, 3, 'round']);
  });

  it('a dragged markup: halo and vertex dots on its displaced paths only, in its own colour', () => {
    const edit: ToolPreview = {
      kind: 'markupEdit',
      markups: [
        {
          markup: markup({ color: '#00ff00', lineThickness: 2 }),
          paths: [
            { points: square, closed: true, displaced: true },
            { points: square, closed: true, displaced: false },
          ],
        },
      ],
    };
    const strokes = only(paintOf({ preview: edit, view: { x: 0, y: 0, scale: 2 } }), 'stroke');
    const [halo, moved, still, rims] = strokes;
    // width 1.5 × 2 screen pixels at zoom 2, the halo 3 screen pixels wider
    expect([moved.style.strokeStyle, moved.style.lineWidth, moved.style.globalAlpha]).toEqual(['#00ff00', 1.5, 0.8]);
    expect([halo.style.strokeStyle, halo.style.lineWidth, halo.style.globalAlpha]).toEqual(['#2563EB', 3, 0.35]);
    expect(still.style.strokeStyle).toBe('#00ff00');
    expect(arcsOf(rims)).toEqual(square.map((at) => ({ kind: 'arc', at, radius: 1.5 })));
    expect(strokes).toHaveLength(4);
  });

  it.each([
    [
      'a colour name the renderer does not know falls back to black',
      { kind: 'markupEdit', markups: [{ markup: markup({ color: 'notacolour' }), paths: [{ points: square, closed: false, displaced: false }] }] },
      'stroke',
      '#000000',
      0.8,
    ],
    ['a select box is pale blue at 0.2', { kind: 'selectBox', box: { x: 1, y: 2, w: 30, h: 40 } }, 'fill', '#3b82f6', 0.2],
    [
      'a legend resized shows its background at its alpha',
      { kind: 'resizeBox', box: { x: 0, y: 0, w: 200, h: 50 }, markup: markup({ backgroundColor: '#abcdef' }, 'legend') },
      'fill',
      '#abcdef',
      0.9,
    ],
    ['a highlight being dragged', { kind: 'highlight', corners: square, color: '#ffff00', alpha: 0.4 }, 'fill', '#ffff00', 0.4],
    ['a calibration line', { kind: 'line', from: { x: 0, y: 0 }, to: { x: 10, y: 0 }, width: 2, color: '#3b82f6' }, 'stroke', '#3b82f6', 1],
  ] as [string, ToolPreview, 'fill' | 'stroke', string, number][])('%s', (_name, preview, op, colour, alpha) => {
    const [first] = only(paintOf({ preview }), op);
    expect(op === 'fill' ? first.style.fillStyle : first.style.strokeStyle).toBe(colour);
    expect(first.style.globalAlpha).toBe(alpha);
  });
});
