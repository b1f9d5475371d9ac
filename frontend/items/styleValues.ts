// How the style sections read stored properties and turn entries back into
// stored values. Lengths are stored in feet and shown in metres under the
// metric preference.
import type { MarkupProperties } from '../model/markup';
import { METRES_PER_FOOT } from '../model/units';

const DEFAULT_THICKNESS_FT = 0.5;
const MIN_THICKNESS = 0.01;

function finite(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** An empty or unparsable entry reads as 0. */
export function parseEntry(text: string): number {
  const v = text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(v) ? v : 0;
}

export function alphaOf(properties: MarkupProperties, fallback: number): number {
  return clamp(finite(properties.alpha) ?? fallback, 0, 1);
}

export function percentOf(alpha: number): number {
  return Math.round(alpha * 100);
}

export function alphaFromPercent(percent: number): number {
  return clamp(percent, 0, 100) / 100;
}

export function screenThickness(properties: MarkupProperties): number {
  const stored = properties.lineThickness ?? properties.thickness;
  return clamp(finite(stored) ?? 2, 1, 50);
}

export function thicknessFt(properties: MarkupProperties): number {
  return Math.max(MIN_THICKNESS, finite(properties.lineThicknessFt) ?? DEFAULT_THICKNESS_FT);
}

/** The real-world thickness as shown: feet with 2 decimals, or metres with 3. */
export function shownThickness(feet: number, metric: boolean): string {
  return metric ? (feet * METRES_PER_FOOT).toFixed(3) : feet.toFixed(2);
}

/** An entry in the shown unit, at least 0.01 of it, back to feet; an empty or unparsable one is 0.5 ft. */
export function thicknessFtFromEntry(text: string, metric: boolean): number {
  const v = text.trim() === '' ? NaN : Number(text);
  if (!Number.isFinite(v)) return DEFAULT_THICKNESS_FT;
  const shown = Math.max(MIN_THICKNESS, v);
  return metric ? shown / METRES_PER_FOOT : shown;
}

export function labelFontSize(properties: MarkupProperties, defaultSize: number): number {
  return clamp(finite(properties.labelFontSize) ?? defaultSize, 8, 36);
}

/** A font size stored on the markup itself (notes, legends), else the given default. */
export function ownFontSize(properties: MarkupProperties, fallback: number): number {
  return finite(properties.fontSize) ?? fallback;
}

/** A stored length in feet as the field shows it; empty when absent. */
export function shownFeet(value: unknown, metric: boolean): string {
  const feet = finite(value);
  if (feet === undefined) return '';
  return String(metric ? feet * METRES_PER_FOOT : feet);
}

export function feetFromEntry(text: string, metric: boolean): number {
  const v = parseEntry(text);
  return metric ? v / METRES_PER_FOOT : v;
}
