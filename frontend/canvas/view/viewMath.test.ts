import { displayMatrix, fitView, searchHitsView, wasdShift, wheelZoom } from './viewMath';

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
