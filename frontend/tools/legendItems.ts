// The rows of a page's legend: one per measured markup, in page order.
import { pricedQuantity } from '../items/itemQuantity';
import { areaInUnit, formatValueWithUnit, lengthInUnit } from '../scale/units';
import type { Markup } from '../store/markup';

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

function measuredQuantityText(m: Markup, pixelsPerFoot: number): string {
  const p = m.properties;
  const unit = typeof p.unit === 'string' ? p.unit : '';
  const measured = m.type === 'area' ? areaInUnit(Math.abs(finite(p.value)), unit, pixelsPerFoot) : lengthInUnit(finite(p.value), unit, pixelsPerFoot);
  const q = pricedQuantity(p, measured);
  const quantity = formatValueWithUnit(q, unit);
  return m.type === 'area' && p.deduction === true ? `${quantity} (Ded)` : quantity;
}

export function buildLegendItems(markups: readonly Markup[], pixelsPerFoot = 96): LegendItem[] {
  const rows: LegendItem[] = [];
  for (const m of markups) {
    const p = m.properties ?? {};
    if (m.type === 'legend' || p.hidden === true) continue;
    const name = text(p.name, 'Unnamed');
    const color = text(p.color, '#000000');
    if (m.type === 'count') {
      const counted = finite(p.count) || pointCount(m);
      rows.push({ name, color, quantity: `${counted} Ct` });
    } else if (m.type === 'area' || m.type === 'linear' || m.type === 'segment') {
      rows.push({ name, color, quantity: measuredQuantityText(m, pixelsPerFoot) });
    }
  }
  return rows;
}
