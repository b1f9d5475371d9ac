// A markup's quantity in its own unit, and the text the table and the legend
// show for it.
import { areaInUnit, formatValueWithUnit, lengthInUnit } from '../scale/units';
import type { Markup } from '../store/markup';
import { pricedQuantity } from './itemQuantity';

function finite(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function unitOf(m: Markup): string {
  return typeof m.properties?.unit === 'string' ? m.properties.unit : '';
}

export function isLengthType(type: string): boolean {
  return type === 'linear' || type === 'segment';
}

/** What was measured or counted, in the markup's unit; areas as a magnitude. */
export function measuredQuantity(m: Markup, pixelsPerFoot: number): number {
  const p = m.properties ?? {};
  if (m.type === 'count') return finite(p.count);
  if (isLengthType(m.type)) return lengthInUnit(finite(p.value), unitOf(m), pixelsPerFoot);
  if (m.type === 'area') return areaInUnit(Math.abs(finite(p.value)), unitOf(m), pixelsPerFoot);
  return 0;
}

export function formatMarkupQuantity(m: Markup, pixelsPerFoot: number): string {
  const p = m.properties ?? {};
  if (m.type === 'note') return typeof p.text === 'string' ? p.text : '';
  if (m.type !== 'count' && m.type !== 'area' && !isLengthType(m.type)) return '-';
  const measured = measuredQuantity(m, pixelsPerFoot);
  const hasFormula = typeof p.formula === 'string' && p.formula.trim() !== '';
  if (m.type === 'count' && !hasFormula) return `${measured} count`;
  const text = formatValueWithUnit(pricedQuantity(p, measured), unitOf(m));
  return m.type === 'area' && p.deduction === true ? `${text} (Ded)` : text;
}
