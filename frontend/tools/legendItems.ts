// The rows of a page's legend: one per measured markup, in page order.
import { formatMarkupQuantity, isLengthType } from '../items/markupQuantity';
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
    } else if (m.type === 'area' || isLengthType(m.type)) {
      rows.push({ name, color, quantity: formatMarkupQuantity(m, pixelsPerFoot) });
    }
  }
  return rows;
}
