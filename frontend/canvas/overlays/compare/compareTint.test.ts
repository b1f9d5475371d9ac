import { BASE_TINT, tintAlpha, tintFrame } from './compareTint';

describe('tint alpha', () => {
  it.each([
    ['white paper', [255, 255, 255, 255], 0],
    ['just above the paper threshold', [247, 247, 247, 255], 0],
    ['grey at the threshold', [246, 246, 246, 255], 12],
    ['mid grey', [200, 200, 200, 255], 74],
    ['black ink', [0, 0, 0, 255], 255],
    ['dark grey, capped at full strength', [50, 50, 50, 255], 255],
    ['black at half alpha', [0, 0, 0, 128], 128],
    ['pure red, by luminance', [255, 0, 0, 255], 255],
    ['pure green, by luminance', [0, 255, 0, 255], 98],
    ['transparent', [0, 0, 0, 0], 0],
  ] as const)('%s', (_, [r, g, b, a], alpha) => {
    expect(tintAlpha(r, g, b, a)).toBe(alpha);
  });

  it('paints every pixel in the tint and leaves the source frame alone', () => {
    const source = new Uint8Array([255, 255, 255, 255, 0, 0, 0, 255, 200, 200, 200, 255]);
    const tinted = tintFrame({ pixels: source, width: 3, height: 1, stride: 12 }, BASE_TINT);
    expect(Array.from(tinted.pixels)).toEqual([37, 99, 235, 0, 37, 99, 235, 255, 37, 99, 235, 74]);
    expect(tinted).toMatchObject({ width: 3, height: 1, stride: 12 });
    expect(source[3]).toBe(255);
  });
});
