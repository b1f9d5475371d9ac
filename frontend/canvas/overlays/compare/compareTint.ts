// Page ink turned into one colour for the comparison: paper vanishes, light
// grey stays faint, dark ink takes the full tint.
import type { DecodedFrame } from '../../pageImages/rgbaFrame';

export type Rgb = readonly [number, number, number];

export const BASE_TINT: Rgb = [37, 99, 235];
export const TARGET_TINT: Rgb = [220, 38, 38];

/** Brighter than this counts as paper. */
const PAPER_LUMINANCE = 246;
const INK_GAIN = 1.35;

/** The alpha (0 … 255) a pixel of this colour and alpha takes in its tint. */
export function tintAlpha(r: number, g: number, b: number, a: number): number {
  const luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const strength = luminance > PAPER_LUMINANCE ? 0 : Math.min(255, Math.max(0, (255 - luminance) * INK_GAIN));
  return Math.floor((a / 255) * strength + 0.5);
}

/** A new frame of the same size in the tint colour, its alpha from the ink (not premultiplied). */
export function tintFrame(frame: DecodedFrame, [tr, tg, tb]: Rgb): DecodedFrame {
  const from = frame.pixels;
  const pixels = new Uint8Array(frame.width * frame.height * 4);
  for (let i = 0; i < pixels.length; i += 4) {
    pixels[i] = tr;
    pixels[i + 1] = tg;
    pixels[i + 2] = tb;
    pixels[i + 3] = tintAlpha(from[i], from[i + 1], from[i + 2], from[i + 3]);
  }
  return { pixels, width: frame.width, height: frame.height, stride: frame.width * 4 };
}
