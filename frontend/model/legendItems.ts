// The rows of a page's legend: one per measured markup, in page order.
import { formatMarkupQuantity, isLengthType } from './markupQuantity';
import type { MeasurementSystem } from './units';
import type { Markup } from './markup';

export interface LegendItem {
  name: string;
  color: string;
  quantity: string;
}

function text(v: unknown, fallback: string): string {
  return typeof v === 'string' && v !== '' ? v : fallback;
}

function finite(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function pointCount(m: Markup): number {
  return m.paths.reduce((n, path) => n + path.length, 0);
}

/** The markups that have a row: the measured and counted ones that are shown. */
export function legendMarkups(markups: readonly Markup[]): Markup[] {
  return markups.filter((m) => m.properties?.hidden !== true && (m.type === 'count' || m.type === 'area' || isLengthType(m.type)));
}

export function buildLegendItems(markups: readonly Markup[], pixelsPerFoot: number, system: MeasurementSystem): LegendItem[] {
  return legendMarkups(markups).map((m) => {
    const p = m.properties ?? {};
    const name = text(p.name, 'Unnamed');
    const color = text(p.color, '#000000');
    if (m.type !== 'count') return { name, color, quantity: formatMarkupQuantity(m, pixelsPerFoot, system) };
    const counted = finite(p.count) || pointCount(m);
    return { name, color, quantity: `${counted} Ct` };
  });
}
