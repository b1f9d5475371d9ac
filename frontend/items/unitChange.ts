// A new unit for an item. The quantity converts with it, so the price per
// unit, the variables and the sub-items priced in the old unit convert too:
// the line costs what it did, and a formula such as qty / [sheet_size] still
// counts the same sheets.
import { unitDimension, unitFactor, type MeasurementSystem } from '../model/units';
import type { MarkupProperties } from '../model/markup';
import { isLengthType, itemUnit } from '../model/markupQuantity';

function dimensionOf(type: string): string | null {
  if (isLengthType(type)) return 'length';
  if (type === 'area') return 'area';
  return null;
}

/** Whether `unit` may be the unit of an item of `type`: a count takes any word that is no unit of measure. */
export function fitsItem(type: string, unit: string): boolean {
  const dimension = dimensionOf(type);
  if (dimension) return unitDimension(unit) === dimension;
  return type !== 'count' || unitDimension(unit) === null || unitDimension(unit) === 'label';
}

function record(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === 'object';
}

/** The keys to write for the new unit; null when the unit is not of the item's dimension. */
export function unitChange(type: string, properties: MarkupProperties, unit: string, system: MeasurementSystem): MarkupProperties | null {
  if (!fitsItem(type, unit)) return null;
  const from = itemUnit(type, properties, system);
  const factor = unitFactor(from, unit);
  if (factor === null || factor === 1) return { unit };
  const change: MarkupProperties = { unit };
  if (typeof properties.unitCost === 'number') change.unitCost = properties.unitCost / factor;
  if (Array.isArray(properties.variables)) {
    change.variables = properties.variables.map((v) => (record(v) && v.unit === from && typeof v.value === 'number' ? { ...v, value: v.value * factor, unit } : v));
  }
  if (Array.isArray(properties.subItems)) {
    change.subItems = properties.subItems.map((s) =>
      record(s) && s.unit === from && typeof s.unitPrice === 'number' ? { ...s, unitPrice: s.unitPrice / factor, unit } : s,
    );
  }
  return change;
}
