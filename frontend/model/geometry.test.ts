import { closestPointOnSegment, nearestSegment, pointInPolygon, pointsBounds, polygonArea, polygonCentroid, polylineLength, polylineMidpoint } from './geometry';

const p = (x: number, y: number) => ({ x, y });
const square = [p(0, 0), p(10, 0), p(10, 10), p(0, 10)];

describe('polylines', () => {
  it('measures the open path without a closing edge', () => {
    expect(polylineLength([p(0, 0), p(3, 4), p(3, 10)])).toBe(11);
    expect(polylineLength([p(1, 1)])).toBe(0);
  });

  it.each([
    ['skips a zero-length first segment', [p(0, 0), p(0, 0), p(10, 0)], p(5, 0)],
    ['interpolates inside the segment that reaches half', [p(0, 0), p(2, 0), p(2, 6)], p(2, 2)],
    ['answers a single point itself', [p(7, 8)], p(7, 8)],
    ['answers the origin for an empty path', [], p(0, 0)],
    ['answers the first point when every segment has zero length', [p(3, 3), p(3, 3)], p(3, 3)],
  ])('midpoint %s', (_name, path, expected) => {
    expect(polylineMidpoint(path)).toEqual(expected);
  });

  it('bounds points and an empty list', () => {
    expect(pointsBounds([p(4, -2), p(-1, 5), p(2, 2)])).toEqual({ x: -1, y: -2, w: 5, h: 7 });
    expect(pointsBounds([])).toEqual({ x: 0, y: 0, w: 0, h: 0 });
  });
});

describe('polygons', () => {
  it('measures area whatever the winding, and 0 below three points', () => {
    expect(polygonArea(square)).toBe(100);
    expect(polygonArea([...square].reverse())).toBe(100);
    expect(polygonArea([p(0, 0), p(5, 5)])).toBe(0);
  });

  it('finds the centroid, the mean of one or two points, and the first point of a collinear polygon', () => {
    expect(polygonCentroid([p(0, 0), p(12, 0), p(0, 6)])).toEqual(p(4, 2));
    expect(polygonCentroid([p(0, 0), p(4, 2)])).toEqual(p(2, 1));
    expect(polygonCentroid([p(1, 1), p(2, 2), p(3, 3)])).toEqual(p(1, 1));
  });

  it('tests containment by the even-odd rule', () => {
    expect(pointInPolygon(p(5, 5), square)).toBe(true);
    expect(pointInPolygon(p(15, 5), square)).toBe(false);
    expect(pointInPolygon(p(1, 1), [p(0, 0), p(10, 10)])).toBe(false);
    const u = [p(0, 0), p(30, 0), p(30, 30), p(20, 30), p(20, 10), p(10, 10), p(10, 30), p(0, 30)];
    expect(pointInPolygon(p(15, 20), u)).toBe(false);
    expect(pointInPolygon(p(25, 20), u)).toBe(true);
  });
});

describe('segments', () => {
  it('clamps to the end points and handles a zero-length segment', () => {
    expect(closestPointOnSegment(p(-5, 3), p(0, 0), p(10, 0))).toEqual({ point: p(0, 0), distance: Math.hypot(5, 3) });
    expect(closestPointOnSegment(p(4, 3), p(0, 0), p(10, 0))).toEqual({ point: p(4, 0), distance: 3 });
    expect(closestPointOnSegment(p(3, 4), p(0, 0), p(0, 0))).toEqual({ point: p(0, 0), distance: 5 });
  });

  it('keeps only a segment strictly nearer than the threshold', () => {
    const path = [p(0, 0), p(10, 0)];
    expect(nearestSegment(p(5, 5), path, 5, false)).toBeNull();
    expect(nearestSegment(p(5, 4.99), path, 5, false)?.index).toBe(0);
    expect(nearestSegment(p(5, 5), [p(0, 0)], 100, false)).toBeNull();
  });

  it('checks the closing edge only for a closed path and picks the nearest', () => {
    const nearClosingEdge = p(-1, 5);
    expect(nearestSegment(nearClosingEdge, square, 3, false)).toBeNull();
    expect(nearestSegment(nearClosingEdge, square, 3, true)).toEqual({ index: 3, point: p(0, 5), distance: 1 });
    expect(nearestSegment(p(9, 5), square, 50, true)?.index).toBe(1);
  });
});
