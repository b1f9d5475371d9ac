// The handle every General editor gets: the target's properties, how to
// write one of them, and what the page and preferences say about units.
import type { MeasurementSystem } from '../model/units';
import type { MarkupProperties } from '../model/markup';

export interface PropertyAccess {
  properties: MarkupProperties;
  set(key: string, value: unknown): void;
  /** A new unit, with the price and the values in the old unit converted. */
  setUnit(unit: string): void;
  metric: boolean;
  system: MeasurementSystem;
  pixelsPerFoot: number;
  /** The measured quantity in the item's unit, for the formula editor. */
  quantity: number;
}

export function textOf(properties: MarkupProperties, key: string, fallback: string): string {
  const v = properties[key];
  return typeof v === 'string' ? v : fallback;
}

export function numberOf(properties: MarkupProperties, key: string, fallback: number): number {
  const v = properties[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

/** On only when exactly true, or, with `onWhenAbsent`, also when absent. */
export function switchOf(properties: MarkupProperties, key: string, onWhenAbsent = false): boolean {
  const v = properties[key];
  return v === undefined ? onWhenAbsent : v === true;
}
