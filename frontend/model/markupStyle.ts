// How a markup's properties read for drawing: every value from a file is
// checked before it reaches the renderer, falling back to its default.
import { polylineMidpoint, type Point } from './geometry';
import type { MarkupProperties } from './markup';
import type { Box } from '../project/rect';

export const SELECTION_BLUE = '#2563EB';

export function finiteNumber(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

export function positiveNumber(v: unknown): number | undefined {
  const n = finiteNumber(v);
  return n !== undefined && n > 0 ? n : undefined;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function alphaOf(v: unknown, fallback: number, min = 0): number {
  const n = finiteNumber(v);
  return n === undefined ? fallback : clamp(n, min, 1);
}

export function boolOf(v: unknown, fallback: boolean): boolean {
  return typeof v === 'boolean' ? v : fallback;
}

/** Stroke width in world units: real feet when asked for, else constant on screen. */
export function strokeWidthOf(props: MarkupProperties, viewScale: number, pixelsPerFoot: number): number {
  const s = Math.max(0.0001, positiveNumber(viewScale) ?? 1);
  const p = Math.max(0.0001, positiveNumber(pixelsPerFoot) ?? 1);
  const feet = finiteNumber(props.lineThicknessFt);
  if (props.realWorldThickness === true && feet !== undefined) return Math.max(0.5, feet * p);
  const width = [props.lineThickness, props.lineWidth, props.thickness].map(positiveNumber).find((n) => n !== undefined) ?? 2;
  return Math.max(0.5, (1.5 * width) / s);
}

/** Dash and gap in screen pixels, or null for a solid line. */
export function dashPatternOf(lineType: unknown): { dash: number; gap: number } | null {
  if (lineType === 'dashed') return { dash: 22, gap: 10 };
  if (lineType === 'dotted') return { dash: 2, gap: 5 };
  return null;
}

/** The part [t0, t1] of segment a→b inside the box, or undefined (Liang–Barsky). */
function clipSegment(a: Point, b: Point, box: Box): [number, number] | undefined {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  let t0 = 0;
  let t1 = 1;
  const edges: [number, number][] = [
    [-dx, a.x - box.x],
    [dx, box.x + box.width - a.x],
    [-dy, a.y - box.y],
    [dy, box.y + box.height - a.y],
  ];
  for (const [p, q] of edges) {
    if (p === 0) {
      if (q < 0) return undefined;
      continue;
    }
    const t = q / p;
    if (p < 0) t0 = Math.max(t0, t);
    else t1 = Math.min(t1, t);
    if (t0 > t1) return undefined;
  }
  return [t0, t1];
}

/**
 * The dashes of one segment, the pattern starting afresh at a. Only the
 * periods that touch `visible` are built, so a long dotted edge seen at a
 * high zoom stays a handful of dashes.
 */
export function segmentDashes(a: Point, b: Point, dash: number, gap: number, visible?: Box): [Point, Point][] {
  const length = Math.hypot(b.x - a.x, b.y - a.y);
  if (!(length > 0) || !(dash > 0) || !(gap >= 0)) return [];
  const period = dash + gap;
  let from = 0;
  let to = length;
  if (visible) {
    const clipped = clipSegment(a, b, visible);
    if (!clipped) return [];
    from = clipped[0] * length;
    to = clipped[1] * length;
  }
  const ux = (b.x - a.x) / length;
  const uy = (b.y - a.y) / length;
  const at = (d: number): Point => ({ x: a.x + ux * d, y: a.y + uy * d });
  const dashes: [Point, Point][] = [];
  for (let k = Math.max(0, Math.floor(from / period)); k * period < Math.min(to, length); k++) {
    const start = k * period;
    const end = Math.min(start + dash, length);
    if (end < from) continue;
    dashes.push([at(start), at(end)]);
  }
  return dashes;
}

/** A variable's value: integers unchanged, others to 2 decimals without trailing zeros. */
export function formatVariableValue(value: number): string {
  if (Number.isInteger(value)) return String(value);
  return value.toFixed(2).replace(/0+$/, '').replace(/\.$/, '');
}

/** The label lines of the variables shown on the canvas. */
export function variableLines(props: MarkupProperties): string[] {
  const vars = Array.isArray(props.variables) ? props.variables : [];
  const lines: string[] = [];
  for (const v of vars as Record<string, unknown>[]) {
    if (!v || v.showLabel !== true) continue;
    const name = typeof v.name === 'string' ? v.name.trim() : '';
    const value = finiteNumber(v.value);
    if (name === '' || value === undefined) continue;
    const unit = typeof v.unit === 'string' ? v.unit.trim() : '';
    lines.push(`${name}: ${formatVariableValue(value)}${unit ? ` ${unit}` : ''}`);
  }
  return lines;
}

/** Shells are path 0 and every path not listed as a hole. */
export function shellsAndHoles(pathCount: number, holeIndices: readonly number[]): { shells: number[]; holes: number[] } {
  const listed = new Set(holeIndices);
  const shells: number[] = [];
  const holes: number[] = [];
  for (let i = 0; i < pathCount; i++) (i === 0 || !listed.has(i) ? shells : holes).push(i);
  return { shells, holes };
}

/** The label size factor: the font size over the type's base size. */
export function sizeFactor(props: MarkupProperties, base: number): number {
  const label = finiteNumber(props.labelFontSize);
  const font = finiteNumber(props.fontSize);
  const size = label !== undefined ? clamp(label, 8, 36) : font !== undefined ? clamp(font, 8, 36) : base;
  return size / base;
}

/** The area label size that fits the lines into the shell's box, within 8 … 96 world units. */
export function areaLabelSize(lines: readonly string[], box: { width: number; height: number }, k: number): number {
  const n = Math.max(1, ...lines.map((l) => l.length));
  const m = Math.max(1, lines.length);
  const fit = Math.min((0.92 * box.width) / (0.44 * n), (0.86 * box.height) / (1.02 * m)) * 1.18 * k;
  const size = box.width > 0 && box.height > 0 && fit > 0 && Number.isFinite(fit) ? fit : 22 * k;
  return clamp(size, 8, 96);
}

export function lengthLabelSize(length: number, longestLine: number, k: number): number {
  const size = ((0.9 * length) / (0.44 * Math.max(1, longestLine))) * k;
  return clamp(Number.isFinite(size) && size > 0 ? size : 8, 8, 96);
}

/** Where a line's label sits: halfway along, moved off the line to the upper side (right of a vertical line). */
export function lineLabelPosition(path: readonly Point[], size: number, lineCount: number): Point {
  const anchor = polylineMidpoint(path);
  const first = path[0];
  const last = path[path.length - 1];
  const cx = last.x - first.x;
  const cy = last.y - first.y;
  const chord = Math.hypot(cx, cy);
  if (!(chord > 0)) return anchor;
  let nx = -cy / chord;
  let ny = cx / chord;
  if (ny > 0 || (Math.abs(ny) <= 0.15 && nx < 0)) {
    nx = -nx;
    ny = -ny;
  }
  const distance = size * (0.6 * lineCount + 0.7);
  return { x: anchor.x + nx * distance, y: anchor.y + ny * distance };
}

/** An angle folded into −90° … 90° so that text never reads upside down. */
export function uprightAngle(radians: number): number {
  let a = Math.atan2(Math.sin(radians), Math.cos(radians));
  if (a > Math.PI / 2) a -= Math.PI;
  if (a < -Math.PI / 2) a += Math.PI;
  return a;
}
