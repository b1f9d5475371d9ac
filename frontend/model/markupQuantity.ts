// A markup's quantity in its own unit, and the text the markup table and the
// legend show for it.
import { areaInUnit, areaUnitOf, formatValueWithUnit, lengthInUnit, lengthUnitOf, unitDimension, type MeasurementSystem } from './units';
import type { Markup, MarkupProperties } from './markup';
import { pricedQuantity } from './itemQuantity';

/** What a count is counted in when its unit names none. */
export const COUNT_UNIT = 'ea';

/** The word after a plain count in the markup table. */
const TABLE_COUNT_WORD = 'count';

function finite(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function isLengthType(type: string): boolean {
  return type === 'linear' || type === 'segment';
}

/**
 * The unit a markup of `type` is measured in: its own `unit` when that is of
 * the markup's dimension, else the default of that dimension, so that a
 * missing unit or one of another dimension never labels a wrong figure. A
 * count takes any word that is not a unit of measure.
 */
export function itemUnit(type: string, properties: MarkupProperties | undefined, system: MeasurementSystem): string {
  const unit = typeof properties?.unit === 'string' ? properties.unit : '';
  const dimension = unitDimension(unit);
  if (isLengthType(type)) return dimension === 'length' ? unit : lengthUnitOf(system);
  if (type === 'area') return dimension === 'area' ? unit : areaUnitOf(system);
  if (type === 'count') return unit.trim() !== '' && (dimension === null || dimension === 'label') ? unit : COUNT_UNIT;
  return unit;
}

/** What was measured or counted, in the markup's unit; areas as a magnitude. */
export function measuredQuantity(m: Pick<Markup, 'type' | 'properties'>, pixelsPerFoot: number, system: MeasurementSystem): number {
  const p = m.properties ?? {};
  if (m.type === 'count') return finite(p.count);
  const unit = itemUnit(m.type, p, system);
  if (isLengthType(m.type)) return lengthInUnit(finite(p.value), unit, pixelsPerFoot);
  if (m.type === 'area') return areaInUnit(Math.abs(finite(p.value)), unit, pixelsPerFoot);
  return 0;
}

export function formatMarkupQuantity(m: Markup, pixelsPerFoot: number, system: MeasurementSystem): string {
  const p = m.properties ?? {};
  if (m.type === 'note') return typeof p.text === 'string' ? p.text : '';
  if (m.type !== 'count' && m.type !== 'area' && !isLengthType(m.type)) return '-';
  const measured = measuredQuantity(m, pixelsPerFoot, system);
  const unit = itemUnit(m.type, p, system);
  const hasFormula = typeof p.formula === 'string' && p.formula.trim() !== '';
  if (m.type === 'count' && !hasFormula) return `${measured} ${TABLE_COUNT_WORD}`;
  const text = formatValueWithUnit(pricedQuantity(p, measured), unit);
  return m.type === 'area' && p.deduction === true ? `${text} (Ded)` : text;
}
