import { IDENTITY, applyTransform, invertTransform, solveAlignment, type AffineTransform } from './compare';
import { pt } from './storeTestKit';

const ROTATE_SCALE: AffineTransform = { a: 0, b: 2, c: -2, d: 0, tx: 30, ty: -10 };
const SHEAR: AffineTransform = { a: 1.5, b: 0.25, c: -0.5, d: 0.75, tx: -4, ty: 12 };

function expectClose(actual: AffineTransform | null, expected: AffineTransform): void {
  expect(actual).not.toBeNull();
  for (const key of Object.keys(expected) as (keyof AffineTransform)[]) expect(actual![key]).toBeCloseTo(expected[key], 9);
}

describe('three-point alignment', () => {
  const overlay = [pt(10, 20), pt(400, 30), pt(50, 300)];

  it.each([
    ['identity', IDENTITY],
    ['a quarter turn, doubled and moved', ROTATE_SCALE],
    ['a shear', SHEAR],
  ])('recovers %s from the points it moved', (_, transform) => {
    const pairs = overlay.map((o) => ({ overlay: o, base: applyTransform(transform, o) }));
    expectClose(solveAlignment(pairs), transform);
  });

  it.each([
    ['collinear overlay points', [pt(0, 0), pt(10, 10), pt(20, 20)], [pt(0, 0), pt(100, 0), pt(0, 100)]],
    ['collinear base points', [pt(0, 0), pt(100, 0), pt(0, 100)], [pt(5, 5), pt(10, 15), pt(15, 25)]],
    ['a repeated overlay point', [pt(3, 4), pt(3, 4), pt(9, 1)], [pt(0, 0), pt(100, 0), pt(0, 100)]],
  ])('refuses %s', (_, overlayPoints, basePoints) => {
    expect(solveAlignment(overlayPoints.map((o, i) => ({ overlay: o, base: basePoints[i] })))).toBeNull();
  });
});

describe('inverse transform', () => {
  it.each([
    ['identity', IDENTITY],
    ['a quarter turn, doubled and moved', ROTATE_SCALE],
    ['a shear', SHEAR],
  ])('undoes %s', (_, transform) => {
    const inverse = invertTransform(transform);
    expect(inverse).not.toBeNull();
    for (const p of [pt(0, 0), pt(17, -3), pt(250, 900)]) {
      const back = applyTransform(inverse!, applyTransform(transform, p));
      expect(back.x).toBeCloseTo(p.x, 9);
      expect(back.y).toBeCloseTo(p.y, 9);
    }
  });

  it.each([
    ['a flattening to a line', { a: 1, b: 2, c: 2, d: 4, tx: 5, ty: 5 }],
    ['a collapse to a point', { a: 0, b: 0, c: 0, d: 0, tx: 7, ty: 8 }],
  ])('refuses %s', (_, transform) => {
    expect(invertTransform(transform)).toBeNull();
  });
});
