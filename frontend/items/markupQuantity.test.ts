import { describe, expect, it } from 'vitest';
import type { Markup } from '../store/markup';
import { formatMarkupQuantity } from './markupQuantity';

const markup = (type: string, properties: Record<string, unknown>): Markup => ({ id: type, type, pageId: 'd:0', paths: [[{ x: 0, y: 0 }]], properties });
const waste = [{ id: 'w', name: 'waste', value: 50, unit: '%' }];

describe('formatMarkupQuantity', () => {
  // One world unit per foot, so stored values read as feet and square feet.
  it.each<[string, string, Record<string, unknown>, string]>([
    ['a count without a formula', 'count', { count: 12, unit: 'ea' }, '12 count'],
    ['a count without its count', 'count', {}, '0 count'],
    ['a count with a formula', 'count', { count: 12, unit: 'ea', formula: 'qty*2' }, '24.00 ea'],
    ['a deduction area', 'area', { value: -100, unit: 'ft²', deduction: true }, '100.00 ft² (Ded)'],
    ['an area that is not a deduction', 'area', { value: -100, unit: 'ft²' }, '100.00 ft²'],
    ['a short length', 'linear', { value: 0.004, unit: 'ft' }, '0.0040 ft'],
    ['a length of zero', 'segment', { value: 0, unit: 'ft' }, '0 ft'],
    ['a length in inches', 'linear', { value: 2, unit: 'in' }, '24.00 in'],
    ['a formula with a variable', 'linear', { value: 10, unit: 'ft', formula: 'qty * (1 + [waste] / 100)', variables: waste }, '15.00 ft'],
    ['a formula that fails', 'linear', { value: 10, unit: 'ft', formula: 'qty +' }, '10.00 ft'],
    ['a note', 'note', { text: 'Check slab' }, 'Check slab'],
    ['a note without text', 'note', {}, ''],
    ['a drawing', 'draw', { value: 5 }, '-'],
  ])('%s', (_, type, properties, text) => {
    expect(formatMarkupQuantity(markup(type, properties), 1)).toBe(text);
  });

  it('converts with the page scale', () => {
    expect(formatMarkupQuantity(markup('area', { value: 54 * 54 * 2, unit: 'ft²' }), 54)).toBe('2.00 ft²');
    expect(formatMarkupQuantity(markup('linear', { value: 54 * 10, unit: 'm' }), 54)).toBe('3.05 m');
  });
});
