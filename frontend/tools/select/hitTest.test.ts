import { markup, pt, rect } from '../../store/storeTestKit';
import type { Markup } from '../../model/markup';
import { hitTest, pathOfLabel, type Hit, type HitScene } from './hitTest';

const line = markup('line', { type: 'linear', paths: [[pt(0, 0), pt(100, 0)]] });
const openSquare = markup('open', { type: 'linear', paths: [rect(200, 0, 50, 50)] });
const twoShells = markup('area', { type: 'area', paths: [rect(0, 100, 50, 50), rect(100, 100, 50, 50)], properties: { holeIndices: [] } });
const highlight = markup('hl', { type: 'highlight', paths: [rect(300, 100, 40, 40)] });
const legend = markup('legend', { type: 'legend', paths: [rect(400, 0, 100, 60)] });
const count = markup('count', { type: 'count', paths: [[pt(0, 300), pt(100, 300)]], properties: { symbolSize: 20 } });
const squares = markup('squares', { type: 'count', paths: [[pt(200, 300)]], properties: { symbolSize: 20, shape: 'square' } });
const triangles = markup('tri', { type: 'count', paths: [[pt(300, 300)]], properties: { symbolSize: 20, shape: 'triangle' } });
const custom = markup('custom', {
  type: 'count',
  paths: [[pt(400, 300)]],
  properties: { useCustomSize: true, symbolWidth: 4, symbolHeight: 2, shape: 'square', scaleWithZoom: false },
});
const hidden = markup('hidden', { type: 'linear', paths: [[pt(0, 500), pt(100, 500)]], properties: { hidden: true } });
const below = markup('below', { type: 'linear', paths: [[pt(0, 600), pt(100, 600)]] });
const above = markup('above', { type: 'linear', paths: [[pt(0, 602), pt(100, 602)]] });

const markups: Markup[] = [line, openSquare, twoShells, highlight, legend, count, squares, triangles, custom, hidden, below, above];
// ten world units to the foot: the custom count symbol is 40 by 20
const scene = (zoom: number, labelAt?: HitScene['labelAt']): HitScene => ({ markups, zoom, pixelsPerFoot: 10, labelAt });

describe('the click hit test', () => {
  const cases: [string, number, { x: number; y: number }, Hit | null][] = [
    ['within 5 screen px of a line', 1, pt(50, 4.9), { markupId: 'line', pathIndex: 0 }],
    ['just beyond 5 screen px of a line', 1, pt(50, 5.5), null],
    ['the tolerance shrinks in world units as the zoom grows', 2, pt(50, 3), null],
    ['the closing edge of a polyline is no edge', 1, pt(200, 25), null],
    ['its last drawn edge is', 1, pt(225, 49), { markupId: 'open', pathIndex: 0 }],
    ['its first edge is', 1, pt(225, 2), { markupId: 'open', pathIndex: 0 }],
    ['the open square has no interior', 1, pt(225, 25), null],
    ['inside the second shell of an area', 1, pt(125, 125), { markupId: 'area', pathIndex: 1 }],
    ['inside a highlight', 1, pt(320, 120), { markupId: 'hl', pathIndex: 0 }],
    ['inside a legend box', 1, pt(450, 30), { markupId: 'legend' }],
    ['inside a circle symbol of radius symbolSize, beyond the line tolerance', 1, pt(111, 316), { markupId: 'count', pointIndex: 1 }],
    ['outside a circle symbol', 1, pt(115, 316), null],
    ['a circle symbol shrinks with the zoom', 2, pt(115, 300), null],
    ['a circle symbol at half its size in world units at zoom 2', 2, pt(108, 300), { markupId: 'count', pointIndex: 1 }],
    ['in the corner of a square symbol', 1, pt(209, 309), { markupId: 'squares', pointIndex: 0 }],
    ['beside the tip of a triangle symbol', 1, pt(306, 288), null],
    ['inside a triangle symbol', 1, pt(300, 290), { markupId: 'tri', pointIndex: 0 }],
    ['inside a custom symbol in feet', 1, pt(419, 309), { markupId: 'custom', pointIndex: 0 }],
    ['outside a custom symbol', 1, pt(419, 312), null],
    ['a hidden markup takes no hits', 1, pt(50, 500), null],
    ['the topmost of two lines wins', 1, pt(50, 601), { markupId: 'above', pathIndex: 0 }],
  ];
  it.each(cases)('%s', (_, zoom, at, expected) => {
    expect(hitTest(at, scene(zoom))).toEqual(expected);
  });

  it('falls back to a label of a page markup, but geometry wins', () => {
    const labelAt = () => ({ markupId: 'area', pathIndex: 0 });
    expect(hitTest(pt(800, 800), scene(1, labelAt))).toEqual({ markupId: 'area', pathIndex: 0 });
    expect(hitTest(pt(50, 0), scene(1, labelAt))).toEqual({ markupId: 'line', pathIndex: 0 });
    expect(
      hitTest(
        pt(800, 800),
        scene(1, () => ({ markupId: 'elsewhere' })),
      ),
    ).toBeNull();
  });
});

describe('the path a label names', () => {
  it.each([
    ['a', 'a-0', 0],
    ['a-1', 'a-0', undefined],
    ['a-1', 'a-1-3', 3],
    ['n', 'n-note-2', 2],
    ['a-1', 'a-1-edge-0-2', undefined],
    ['l', 'l-len-0', undefined],
    ['c', 'c-vars', undefined],
    ['g', 'g-title', undefined],
  ])('%s labelled %s: path %s', (id, key, path) => {
    expect(pathOfLabel(id, key)).toBe(path);
  });
});
