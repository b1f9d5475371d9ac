// @vitest-environment jsdom
import { tintAlpha, TintFilter, TARGET_TINT } from './compareTint';

/** The rule on 0 … 255 values in double precision, before and after rounding (halves upwards). */
function ruleAlpha(r: number, g: number, b: number, a: number): { exact: number; rounded: number } {
  const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const k = y > 246 ? 0 : Math.min(255, Math.max(0, (255 - y) * 1.35));
  const exact = (a / 255) * k;
  return { exact, rounded: Math.floor(exact + 0.5) };
}

describe('tint alpha of the filter', () => {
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

  it('follows the rule for every grey level at every alpha', () => {
    const misses: string[] = [];
    for (let grey = 0; grey < 256; grey++) {
      for (let a = 0; a < 256; a++) if (tintAlpha(grey, grey, grey, a) !== ruleAlpha(grey, grey, grey, a).rounded) misses.push(`${grey} at ${a}`);
    }
    expect(misses).toEqual([]);
  });

  it('follows the rule for colours about the paper threshold, but for a step where the value lies a hair from a half', () => {
    const misses: string[] = [];
    for (let r = 200; r < 256; r++) {
      for (let g = 236; g < 252; g++) {
        for (let b = 150; b < 256; b++) {
          const rule = ruleAlpha(r, g, b, 255);
          const off = Math.abs(tintAlpha(r, g, b, 255) - rule.rounded);
          const nearHalf = Math.abs((rule.exact % 1) - 0.5) < 0.00003;
          if (off > 1 || (off === 1 && !nearHalf)) misses.push(`${r},${g},${b}`);
        }
      }
    }
    expect(misses).toEqual([]);
  });

  it('writes the tint colour and the threshold into the shader', () => {
    const source = new TintFilter(TARGET_TINT).glProgram.fragment;
    expect(source).toContain(`vec3(${220 / 255}, ${38 / 255}, ${38 / 255})`);
    expect(source).toContain('luminance > 2460000.0');
  });
});
