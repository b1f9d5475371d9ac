import { describe, expect, it } from 'vitest';
import { levelZoom, needsTiles, prefetchNeighbours, previewPagePath, previewZoom, tileGrid, tilePath, wholePagePath } from '../../platform/pageAddresses';
import { highResRect } from './sharpTiles';
import { parseRgbaFrame, RGBA_MAGIC } from './rgbaFrame';

function frame(width: number, height: number, stride: number, opts: { magic?: number; bodyBytes?: number } = {}): Uint8Array {
  const body = opts.bodyBytes ?? height * stride;
  const bytes = new Uint8Array(16 + body);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, opts.magic ?? RGBA_MAGIC, true);
  view.setUint32(4, width, true);
  view.setUint32(8, height, true);
  view.setUint32(12, stride, true);
  for (let i = 16; i < bytes.length; i++) bytes[i] = i & 0xff;
  return bytes;
}

describe('parseRgbaFrame', () => {
  it('uses a tightly packed frame in place', () => {
    const bytes = frame(3, 2, 12);
    const decoded = parseRgbaFrame(bytes);
    expect(decoded).toMatchObject({ width: 3, height: 2, stride: 12 });
    expect(decoded.pixels.buffer).toBe(bytes.buffer);
    expect(decoded.pixels.byteOffset).toBe(16);
    expect(decoded.pixels.length).toBe(24);
  });

  it('repacks rows with padding and keeps the stride it received', () => {
    const bytes = frame(2, 2, 16);
    const decoded = parseRgbaFrame(bytes);
    expect(decoded.stride).toBe(16);
    expect(Array.from(decoded.pixels)).toEqual([...Array.from(bytes.subarray(16, 24)), ...Array.from(bytes.subarray(32, 40))]);
  });

  it('lets exactly 32,000,000 pixels past the size check', () => {
    // Only the header is checked against the size before the body; a body of
    // the right length for 8000 x 4000 at stride 32000 would be 128 MB.
    const header = frame(8000, 4000, 32000, { bodyBytes: 0 });
    expect(() => parseRgbaFrame(header)).toThrow('RGBA buffer truncated: got 16, expected >= 128000016');
  });

  it.each([
    [new Uint8Array(10), 'RGBA response too short: 10 bytes'],
    [frame(1, 1, 4, { magic: 0 }), 'Invalid RGBA header magic: 0x0'],
    [frame(1, 1, 4, { magic: 0xdeadbeef }), 'Invalid RGBA header magic: 0xdeadbeef'],
    [frame(0, 5, 0), 'RGBA has invalid dimensions: 0x5 (max 16384px per side, 32000000px total)'],
    [frame(16385, 1, 65540, { bodyBytes: 0 }), 'RGBA has invalid dimensions: 16385x1 (max 16384px per side, 32000000px total)'],
    [frame(8000, 4001, 32000, { bodyBytes: 0 }), 'RGBA has invalid dimensions: 8000x4001 (max 16384px per side, 32000000px total)'],
    [frame(4, 1, 15), 'RGBA stride too small: got 15, expected >= 16'],
    [frame(2, 2, 8, { bodyBytes: 15 }), 'RGBA buffer truncated: got 31, expected >= 32'],
  ])('refuses a bad frame (%#)', (bytes, text) => {
    expect(() => parseRgbaFrame(bytes)).toThrow(text);
  });

  it('names the kind in its errors', () => {
    expect(() => parseRgbaFrame(new Uint8Array(3), 'RGBA tile')).toThrow('RGBA tile response too short: 3 bytes');
    expect(() => parseRgbaFrame(frame(1, 1, 4, { magic: 1 }), 'compare RGBA')).toThrow('Invalid compare RGBA header magic: 0x1');
  });
});

describe('page image addresses', () => {
  it('writes numbers in their shortest form, keys in order', () => {
    expect(wholePagePath('doc', 4)).toBe('/rgba/page/doc/4.png?zoom=3');
    expect(tilePath('doc', 0, 3, { x: 10.5, y: 0, w: 1365, h: 635 })).toBe('/rgba/tile/doc/0.png?zoom=3&x=10.5&y=0&w=1365&h=635');
  });

  it('tiles a large page row by row', () => {
    const tiles = tileGrid([0, 0, 3000, 2000]);
    expect(tiles.map((t) => [t.x, t.y, t.w, t.h])).toEqual([
      [0, 0, 1365, 1365],
      [1365, 0, 1365, 1365],
      [2730, 0, 270, 1365],
      [0, 1365, 1365, 635],
      [1365, 1365, 1365, 635],
      [2730, 1365, 270, 635],
    ]);
    expect(
      tileGrid([0, 0, 2592, 1728])
        .filter((t) => t.y === 0)
        .map((t) => [t.x, t.w]),
    ).toEqual([
      [0, 1365],
      [1365, 1227],
    ]);
    expect(tileGrid([10, 0, 100, 100])[0]).toMatchObject({ x: 10, w: 90 });
  });

  it.each([
    // device pixels a point rounded up to a power of two
    [2, 1.5, 16],
    [2, 1, 8],
    [8 / 3, 1, 8],
    [1.25, undefined, 4],
    [0.5, 1, 2],
    [0.1, 1, 0.5],
    // never beyond the highest render zoom
    [20, 2, 64],
  ])('the level of view scale %s at pixel ratio %s is zoom %s', (scale, dpr, zoom) => {
    expect(levelZoom(scale, dpr)).toBe(zoom);
  });

  it('frames the visible part of the page in whole points', () => {
    // Scale 2 with the page origin 300 px left and 150 px above the screen corner.
    expect(highResRect({ x: -300, y: -150, scale: 2 }, { width: 1200, height: 600 }, [0, 0, 612, 792])).toEqual({
      x: 50,
      y: 25,
      w: 200,
      h: 100,
    });
    expect(highResRect({ x: 5000, y: 0, scale: 2 }, { width: 100, height: 100 }, [0, 0, 612, 792])).toBeUndefined();
  });

  it('prefetches the neighbours that exist and are not deleted', () => {
    expect(prefetchNeighbours(0, 5)).toEqual([1]);
    expect(prefetchNeighbours(2, 5, [1])).toEqual([3]);
    expect(prefetchNeighbours(0, 1)).toEqual([]);
  });

  it.each([
    // 30 x 42 in: fit 0.0893 at 1600 x 900, so 0.268 image pixels per point, rounded up to the step
    { name: 'a large sheet', bounds: [0, 0, 2160, 3024], screen: [1600, 900], dpr: 1, zoom: 0.3 },
    { name: 'a large sheet on a double-density screen', bounds: [0, 0, 2160, 3024], screen: [1600, 900], dpr: 2, zoom: 0.55 },
    { name: 'bounds that do not start at 0', bounds: [100, 50, 2260, 3074], screen: [1600, 900], dpr: 1, zoom: 0.3 },
    { name: 'a letter page', bounds: [0, 0, 612, 792], screen: [1000, 800], dpr: 1, zoom: 0.95 },
    { name: 'a letter page on a double-density screen', bounds: [0, 0, 612, 792], screen: [1000, 800], dpr: 2, zoom: 1.85 },
    { name: 'no screen yet', bounds: [0, 0, 612, 792], screen: [0, 800], dpr: 1, zoom: null },
    { name: 'an empty page', bounds: [0, 0, 0, 792], screen: [1000, 800], dpr: 1, zoom: null },
  ] as const)('chooses the preview zoom of $name', ({ bounds, screen, dpr, zoom }) => {
    expect(previewZoom(bounds, { width: screen[0], height: screen[1] }, dpr)).toBe(zoom);
  });

  it('asks for the preview as a whole page at its own zoom', () => {
    expect(previewPagePath('doc', 2, 0.3)).toBe('/rgba/page/doc/2.png?zoom=0.3');
  });

  it.each([
    // over an image of 0.3 pixels a point, at most 1.1 times enlarged
    { scale: 0.1, dpr: 1, tiles: false },
    { scale: 0.11, dpr: 1, tiles: false },
    { scale: 0.111, dpr: 1, tiles: true },
    { scale: 0.06, dpr: 2, tiles: true },
    { scale: 0.05, dpr: undefined, tiles: false },
  ])('asks for tiles over the image at fit at view scale $scale and pixel ratio $dpr: $tiles', ({ scale, dpr, tiles }) => {
    expect(needsTiles(scale, dpr, 0.3)).toBe(tiles);
  });

  it('asks for no tiles over a page that shows nothing yet', () => {
    expect(needsTiles(5, 1, 0)).toBe(false);
  });
});
