import { ViewController, ZOOM_REST_MS, type ViewTarget } from '../canvas/view/viewController';
import { displayMatrix, fitView, searchHitsView, wasdShift, wheelZoom, type ViewState } from './viewMath';

describe('wheel zoom', () => {
  it.each([
    { scale: 1, deltaY: -100, expected: 1.2 },
    { scale: 20, deltaY: -100, expected: 20 },
    { scale: 0.1, deltaY: 100, expected: 0.1 },
    { scale: 1, deltaY: 0, expected: 1.2 },
    // a fit below the wheel's range comes back to it on the next step, either way
    { scale: 0.02, deltaY: -100, expected: 0.1 },
    { scale: 0.02, deltaY: 100, expected: 0.1 },
  ])('scale $scale with delta $deltaY becomes $expected', ({ scale, deltaY, expected }) => {
    expect(wheelZoom({ x: 0, y: 0, scale }, deltaY, { x: 0, y: 0 }).scale).toBeCloseTo(expected, 10);
  });

  it('keeps the world point under the pointer in place', () => {
    const before = { x: 37, y: -12, scale: 0.8 };
    const pointer = { x: 400, y: 250 };
    const world = { x: (pointer.x - before.x) / before.scale, y: (pointer.y - before.y) / before.scale };
    const after = wheelZoom(before, -1, pointer);
    expect(world.x * after.scale + after.x).toBeCloseTo(pointer.x, 9);
    expect(world.y * after.scale + after.y).toBeCloseTo(pointer.y, 9);
  });
});

describe('fitToScreen', () => {
  it('fits a Letter page at 0.9 of the screen, centred', () => {
    const v = fitView({ x: 0, y: 0, width: 1836, height: 2376 }, { width: 1000, height: 800 })!;
    expect(v.scale).toBeCloseTo(0.9 * (800 / 2376), 10);
    expect(v.scale).toBeCloseTo(0.303, 3);
    expect(v.x + (1836 * v.scale) / 2).toBeCloseTo(500, 9);
    expect(v.y + (2376 * v.scale) / 2).toBeCloseTo(400, 9);
  });

  it('does nothing for an empty page', () => {
    expect(fitView({ x: 0, y: 0, width: 0, height: 10 }, { width: 100, height: 100 })).toBeUndefined();
  });
});

describe('search hits', () => {
  it('zooms a single word to at most 2.5 and centres it', () => {
    const v = searchHitsView([{ ul: [100, 100], ur: [130, 100], lr: [130, 110], ll: [100, 110] }], { width: 1000, height: 800 })!;
    expect(v.scale).toBe(2.5);
    expect(115 * v.scale + v.x).toBeCloseTo(500, 9);
    expect(105 * v.scale + v.y).toBeCloseTo(400, 9);
  });
});

describe('view keys', () => {
  it.each([
    { keys: ['w'], dx: 0, dy: 15 },
    { keys: ['s'], dx: 0, dy: -15 },
    { keys: ['a', 'w'], dx: 15, dy: 15 },
    { keys: ['d'], dx: -15, dy: 0 },
    { keys: ['w', 's'], dx: 0, dy: 0 },
  ])('$keys shift by ($dx, $dy)', ({ keys, dx, dy }) => {
    expect(wasdShift(new Set(keys))).toEqual({ dx, dy });
  });
});

describe('display filter', () => {
  function apply(m: number[], [r, g, b, a]: number[]): number[] {
    return [0, 1, 2, 3].map((row) => m[row * 5] * r + m[row * 5 + 1] * g + m[row * 5 + 2] * b + m[row * 5 + 3] * a + m[row * 5 + 4]);
  }

  it('leaves the light colour page unfiltered', () => {
    expect(displayMatrix(false, false)).toBeNull();
  });

  it.each([
    { dark: true, mono: false, colour: [1, 0.5, 0, 0.7], expected: [0, 0.5, 1, 0.7] },
    { dark: false, mono: true, colour: [1, 1, 1, 1], expected: [1, 1, 1, 1] },
    { dark: false, mono: true, colour: [0, 1, 0, 0.4], expected: [0.7152, 0.7152, 0.7152, 0.4] },
    { dark: true, mono: true, colour: [0, 1, 0, 1], expected: [0.2848, 0.2848, 0.2848, 1] },
  ])('dark $dark, monochrome $mono maps $colour to $expected', ({ dark, mono, colour, expected }) => {
    const out = apply(displayMatrix(dark, mono)!, colour);
    out.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 6));
  });
});

/** A controller over a stand-in for the view container, with what it told its owner. */
function controller(start: ViewState = { x: 0, y: 0, scale: 1 }) {
  const position = { x: start.x, y: start.y, set: (x: number, y: number) => Object.assign(position, { x, y }) };
  const scale = { x: start.scale, set: (value: number) => (scale.x = value) };
  const target: ViewTarget = { position, scale };
  const told = { changed: 0, moved: 0, rested: 0 };
  const view = new ViewController({
    changed: () => told.changed++,
    moved: () => told.moved++,
    zoomRested: () => told.rested++,
  });
  view.attach(target);
  return { view, told };
}

describe('the view controller', () => {
  afterEach(() => vi.useRealTimers());

  it('zooms by wheel steps about the pointer and redraws the markups once the wheel rests', () => {
    vi.useFakeTimers();
    const { view, told } = controller({ x: 37, y: -12, scale: 0.8 });
    const pointer = { x: 400, y: 250 };
    const world = view.worldAt(pointer);
    for (let i = 0; i < 30; i++) view.wheel(-100, pointer);
    expect(view.state().scale).toBe(20);
    const after = view.worldAt(pointer);
    expect(after.x).toBeCloseTo(world.x, 9);
    expect(after.y).toBeCloseTo(world.y, 9);
    expect(told.moved).toBe(30);
    expect(view.zoomRestPending).toBe(true);
    vi.advanceTimersByTime(ZOOM_REST_MS - 1);
    expect(told.rested).toBe(0);
    vi.advanceTimersByTime(1);
    expect(told.rested).toBe(1);
    expect(view.zoomRestPending).toBe(false);
  });

  it('pans by the pointer movement while a pan is held, and ends it once', () => {
    const { view, told } = controller({ x: 10, y: 20, scale: 2 });
    view.panTo({ x: 50, y: 50 });
    expect(view.state()).toEqual({ x: 10, y: 20, scale: 2 });
    view.startPan({ x: 100, y: 100 });
    view.panTo({ x: 130, y: 90 });
    view.panTo({ x: 135, y: 95 });
    expect(view.state()).toEqual({ x: 45, y: 15, scale: 2 });
    expect(told.moved).toBe(2);
    expect([view.endPan(), view.endPan()]).toEqual([true, false]);
  });

  it.each([
    { held: ['w'], moves: true, x: 0, y: 15 },
    { held: ['a', 'w'], moves: true, x: 15, y: 15 },
    { held: ['w', 's'], moves: false, x: 0, y: 0 },
    { held: [], moves: false, x: 0, y: 0 },
  ])('held keys $held step the view by ($x, $y) a frame', ({ held, moves, x, y }) => {
    const { view, told } = controller();
    for (const key of held) view.pressKey(key);
    expect(view.step()).toBe(moves);
    expect(view.state()).toEqual({ x, y, scale: 1 });
    expect(told.changed).toBe(moves ? 1 : 0);
  });

  it('forgets held keys on release', () => {
    const { view } = controller();
    view.pressKey('d');
    view.pressKey('s');
    view.releaseKey('d');
    view.step();
    expect(view.state()).toEqual({ x: 0, y: -15, scale: 1 });
    view.releaseKeys();
    expect(view.step()).toBe(false);
  });

  it('fits a page and leaves the view alone for an empty one', () => {
    const { view, told } = controller({ x: 5, y: 5, scale: 3 });
    expect(view.fit({ x: 0, y: 0, width: 0, height: 100 }, { width: 1000, height: 800 })).toBe(false);
    expect(view.state()).toEqual({ x: 5, y: 5, scale: 3 });
    expect(view.fit({ x: 0, y: 0, width: 1836, height: 2376 }, { width: 1000, height: 800 })).toBe(true);
    expect(view.state()).toEqual(fitView({ x: 0, y: 0, width: 1836, height: 2376 }, { width: 1000, height: 800 }));
    expect(told.changed).toBe(1);
  });

  it('changes nothing before it has a view container', () => {
    const told = { changed: 0 };
    const view = new ViewController({ changed: () => told.changed++, moved: () => {}, zoomRested: () => {} });
    view.setView({ x: 1, y: 2, scale: 3 });
    expect(view.state()).toEqual({ x: 0, y: 0, scale: 1 });
    expect(told.changed).toBe(0);
  });
});
