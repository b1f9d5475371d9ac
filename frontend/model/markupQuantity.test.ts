import { describe, expect, it } from 'vitest';
import { areaLabelValue } from './areaLabels';
import { computeEstimateRows } from '../estimate/estimateRows';
import type { Project, Scale } from '../project/projectTypes';
import type { MeasurementSystem } from './units';
import type { Markup } from './markup';
import { buildLegendItems } from './legendItems';
import { formatMarkupQuantity, measuredQuantity } from './markupQuantity';

const markup = (type: string, properties: Record<string, unknown>): Markup => ({ id: type, type, pageId: 'd:0', paths: [[{ x: 0, y: 0 }]], properties });
const waste = [{ id: 'w', name: 'waste', value: 50, unit: '%' }];

describe('formatMarkupQuantity', () => {
  // One world unit per foot, so stored values read as feet and square feet.
  it.each<[string, string, Record<string, unknown>, string]>([
    ['a count without a formula', 'count', { count: 12, unit: 'ea' }, '12 count'],
    ['a count without its count or unit', 'count', {}, '0 count'],
    ['a count in a word of its own, without a formula', 'count', { count: 3, unit: 'box' }, '3 count'],
    ['a count given a unit of length', 'count', { count: 3, unit: 'ft' }, '3 count'],
    ['a count with a formula', 'count', { count: 12, unit: 'ea', formula: 'qty*2' }, '24.00 ea'],
    ['a count in a word of its own, with a formula', 'count', { count: 3, unit: 'box', formula: 'qty' }, '3.00 box'],
    ['a deduction area', 'area', { value: -100, unit: 'ft²', deduction: true }, '100.00 ft² (Ded)'],
    ['an area that is not a deduction', 'area', { value: -100, unit: 'ft²' }, '100.00 ft²'],
    ['an area without a unit', 'area', { value: 1.1 }, '1.10 ft²'],
    ['an area given a unit of length', 'area', { value: 2, unit: 'mm' }, '2.00 ft²'],
    ['a length given a unit of area', 'linear', { value: 12.51, unit: 'mm²' }, '12.51 ft'],
    ['a length given a count word', 'segment', { value: 3, unit: 'ea' }, '3.00 ft'],
    ['a short length', 'linear', { value: 0.004, unit: 'ft' }, '0.0040 ft'],
    ['a length of zero', 'segment', { value: 0, unit: 'ft' }, '0 ft'],
    ['a length in inches', 'linear', { value: 2, unit: 'in' }, '24.00 in'],
    ['a formula with a variable', 'linear', { value: 10, unit: 'ft', formula: 'qty * (1 + [waste] / 100)', variables: waste }, '15.00 ft'],
    ['a formula that fails', 'linear', { value: 10, unit: 'ft', formula: 'qty +' }, '10.00 ft'],
    ['a note', 'note', { text: 'Check slab' }, 'Check slab'],
    ['a note without text', 'note', {}, ''],
    ['a drawing', 'draw', { value: 5 }, '-'],
  ])('%s', (_, type, properties, text) => {
    expect(formatMarkupQuantity(markup(type, properties), 1, 'imperial')).toBe(text);
  });

  it('reads a markup without a unit of its dimension in the metric defaults under the metric system', () => {
    expect(formatMarkupQuantity(markup('area', { value: 1.1 }), 1, 'metric')).toBe('0.10 m²');
    expect(formatMarkupQuantity(markup('linear', { value: 12.51, unit: 'mm²' }), 1, 'metric')).toBe('3.81 m');
    expect(formatMarkupQuantity(markup('count', { count: 2 }), 1, 'metric')).toBe('2 count');
  });

  it('converts with the page scale', () => {
    expect(formatMarkupQuantity(markup('area', { value: 54 * 54 * 2, unit: 'ft²' }), 54, 'imperial')).toBe('2.00 ft²');
    expect(formatMarkupQuantity(markup('linear', { value: 54 * 10, unit: 'm' }), 54, 'imperial')).toBe('3.05 m');
  });
});

describe('the measured quantity the formulas start from', () => {
  it.each<[string, Record<string, unknown>, number, number]>([
    ['count', { count: 7 }, 1, 7],
    ['count', {}, 1, 0],
    ['linear', { value: 480, unit: 'ft' }, 48, 10],
    ['segment', { value: 480, unit: 'in' }, 48, 120],
    ['linear', { unit: 'ft' }, 48, 0],
    ['linear', { value: 480, unit: 'ft²' }, 48, 10],
    ['area', { value: -48 * 48 * 4, unit: 'ft²' }, 48, 4],
    ['area', { value: 48 * 48, unit: 'yd²' }, 48, 1 / 9],
    ['area', { value: 48 * 48, unit: 'yd' }, 48, 1],
    ['note', { value: 5 }, 1, 0],
  ])('a %s with %j at %s world units per foot is %s', (type, properties, ppf, expected) => {
    expect(measuredQuantity({ type, properties }, ppf, 'imperial')).toBeCloseTo(expected, 10);
  });
});

describe('one figure in every view, each with its own word for the unit', () => {
  const PPF = 54;
  const scale: Scale = { id: 'arch-1-4', name: 'q', category: 'architectural', pixelsPerFoot: PPF, displayUnit: 'ft' };
  const project = (m: Markup) => ({ markups: { 'd:0': [m] }, pageMetadata: {} }) as unknown as Project;
  /** The number and the unit of a quantity text, its formatting aside. */
  const figure = (text: string) => {
    const [, number, unit] = /^(-?[\d,.]+) (\S+)/.exec(text)!;
    return `${Number(number.replace(/,/g, '')).toFixed(2)} ${unit}`;
  };
  function views(m: Markup, system: MeasurementSystem): string[] {
    const [row] = computeEstimateRows(project(m), () => scale, undefined, system);
    const texts = [formatMarkupQuantity(m, PPF, system), row.quantityDisplay, buildLegendItems([m], PPF, system)[0].quantity];
    if (m.type === 'area') texts.push(areaLabelValue(Math.abs(m.properties.value as number), PPF, system));
    return texts.map(figure);
  }

  // the markup table, the estimate, the legend and, for areas, the page's label
  it.each<[string, Markup, MeasurementSystem, string[]]>([
    ['an area without a unit', markup('area', { value: 1.1 * PPF * PPF }), 'imperial', ['1.10 ft²', '1.10 ft²', '1.10 ft²', '1.10 sq']],
    ['an area without a unit, metric', markup('area', { value: 1.1 * PPF * PPF }), 'metric', ['0.10 m²', '0.10 m²', '0.10 m²', '0.10 m²']],
    ['an area in a unit of length', markup('area', { value: 4 * PPF * PPF, unit: 'mm' }), 'imperial', ['4.00 ft²', '4.00 ft²', '4.00 ft²', '4.00 sq']],
    ['a length in a unit of area', markup('linear', { value: 12.51 * PPF, unit: 'mm²' }), 'imperial', ['12.51 ft', '12.51 ft', '12.51 ft']],
    ['a count', markup('count', { count: 7 }), 'imperial', ['7.00 count', '7.00 ea', '7.00 Ct']],
    ['a count in its own word', markup('count', { count: 7, unit: 'box' }), 'metric', ['7.00 count', '7.00 box', '7.00 Ct']],
  ])('%s', (_, m, system, expected) => {
    expect(views(m, system)).toEqual(expected);
  });
});
