// Page ink turned into one colour for the comparison: paper vanishes, light
// grey stays faint, dark ink takes the full tint. The page images live on the
// GPU only, so the tint is a filter; `tintAlpha` is the filter's arithmetic in
// JavaScript, step for step in single precision, for the tests to hold it to
// the rule.
import { Filter, GlProgram, UniformGroup } from 'pixi.js';

export type Rgb = readonly [number, number, number];

export const BASE_TINT: Rgb = [37, 99, 235];
export const TARGET_TINT: Rgb = [220, 38, 38];

/** Luminance weights times 10000: on whole channel values their sums are exact in single precision. */
const LUMA_10K: Rgb = [2126, 7152, 722];
/** Brighter than this (luminance 0 … 255, times 10000) counts as paper. */
const PAPER_LUMINANCE_10K = 2460000;
const WHITE_10K = 2550000;
/** The ink gain 1.35 over the luminance's factor 10000. */
const INK_GAIN_10K = 0.000135;
/** Lifts a half that single precision computes a hair short of it, so halves round upwards. */
const HALF_MARGIN = 0.00002;

const f = Math.fround;

/**
 * The alpha (0 … 255) a pixel of this colour and alpha (each 0 … 255) takes
 * in its tint, computed as the filter computes it in single precision: the
 * luminance exactly, on whole channel values, then the strength, then the
 * alpha rounded to a whole 8-bit step.
 */
export function tintAlpha(r: number, g: number, b: number, a: number): number {
  const luminance = LUMA_10K[0] * r + LUMA_10K[1] * g + LUMA_10K[2] * b;
  const strength = luminance > PAPER_LUMINANCE_10K ? 0 : Math.min(255, f(f(WHITE_10K - luminance) * f(INK_GAIN_10K)));
  return Math.floor(f(f(f(f(a / 255) * strength) + 0.5) + f(HALF_MARGIN)));
}

const glsl = (n: number) => (Number.isInteger(n) ? n.toFixed(1) : String(n));

const vertex = `in vec2 aPosition;
out vec2 vTextureCoord;
uniform vec4 uInputSize;
uniform vec4 uOutputFrame;
uniform vec4 uOutputTexture;

void main(void)
{
    vec2 position = aPosition * uOutputFrame.zw + uOutputFrame.xy;
    position.x = position.x * (2.0 / uOutputTexture.x) - 1.0;
    position.y = position.y * (2.0 * uOutputTexture.z / uOutputTexture.y) - uOutputTexture.z;
    gl_Position = vec4(position, 0.0, 1.0);
    vTextureCoord = aPosition * (uOutputFrame.zw * uInputSize.zw);
}
`;

// The input is premultiplied; the page's colour is read back before its luminance.
const fragment = (tint: Rgb) => `in vec2 vTextureCoord;
out vec4 finalColor;
uniform sampler2D uTexture;
uniform float uOpacity;

void main(void)
{
    vec4 c = texture(uTexture, vTextureCoord);
    vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
    vec4 p = floor(vec4(rgb, c.a) * 255.0 + 0.5);
    float luminance = dot(p.rgb, vec3(${LUMA_10K.map(glsl).join(', ')}));
    float strength = luminance > ${glsl(PAPER_LUMINANCE_10K)} ? 0.0 : min(255.0, (${glsl(WHITE_10K)} - luminance) * ${glsl(INK_GAIN_10K)});
    float alpha = floor((p.a / 255.0) * strength + 0.5 + ${glsl(HALF_MARGIN)}) / 255.0 * uOpacity;
    finalColor = vec4(vec3(${tint.map((v) => glsl(v / 255)).join(', ')}) * alpha, alpha);
}
`;

/**
 * Draws what lies under it in the tint, with the alpha of `tintAlpha` times
 * the opacity. The opacity is the filter's own: the container under it stays
 * opaque, so the page reaches the filter as it is.
 */
export class TintFilter extends Filter {
  private readonly uniforms: UniformGroup<{ uOpacity: { value: number; type: 'f32' } }>;

  constructor(tint: Rgb) {
    const glProgram = GlProgram.from({ vertex, fragment: fragment(tint), name: 'compare-tint', preferredFragmentPrecision: 'highp' });
    const uniforms = new UniformGroup({ uOpacity: { value: 1, type: 'f32' } });
    // at the screen's own density, so the tinted page is as sharp as the plain one
    super({ glProgram, resources: { tintUniforms: uniforms }, resolution: 'inherit', antialias: 'off' });
    this.uniforms = uniforms;
  }

  get opacity(): number {
    return this.uniforms.uniforms.uOpacity;
  }

  set opacity(value: number) {
    this.uniforms.uniforms.uOpacity = value;
  }
}
