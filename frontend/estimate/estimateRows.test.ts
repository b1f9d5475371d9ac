import { describe, expect, it } from 'vitest';
import { computeEstimateRows } from './estimateRows';
import { item, projectOf, scaleMap } from './estimateTestKit';
import { formatQuantity } from '../model/numberFormat';

const flat = scaleMap({});
const rowsOf = (markups: ReturnType<typeof item>[], jobInfo?: unknown, company?: unknown) => computeEstimateRows(projectOf(markups, jobInfo), flat, company, 'imperial');

describe('estimate rows', () => {
  it('sums one item across pages, each markup at its own page scale, priced by the primary', () => {
    const project = projectOf([
      // 10,000 square world units at 10 px/ft and 40,000 at 20 px/ft are 100 ft² each.
      item('other', 'area', 'doc:0', { value: 10000, unit: 'ft²', recordingGroupId: 'main', name: 'Ignored', unitCost: 99 }),
      item('main', 'area', 'doc:1', { value: 40000, unit: 'ft²', recordingGroupId: 'main', name: 'Slab', unitCost: 2, group: ' Concrete ' }),
      item('more', 'area', 'doc:0', { value: 900, unit: 'ft²', recordingGroupId: 'main' }),
      item('wall', 'linear', 'doc:1', { value: 200, unit: 'in', name: 'Wall' }),
    ]);
    const rows = computeEstimateRows(project, scaleMap({ 'doc:0': 10, 'doc:1': 20 }), undefined, 'imperial');
    expect(rows.map((r) => r.id)).toEqual(['main', 'wall']);
    const [slab, wall] = rows;
    expect(slab.markupIds).toEqual(['other', 'more', 'main']);
    expect(slab.pageIds).toEqual(['doc:0', 'doc:1']);
    expect(slab.markup.id).toBe('main');
    expect(slab).toMatchObject({ name: 'Slab', group: 'Concrete', unit: 'ft²', unitPrice: 2 });
    expect(slab.quantity).toBeCloseTo(209);
    expect(slab.grandTotal).toBeCloseTo(418);
    // 200 world units at 20 px/ft are 10 ft, written in inches.
    expect(wall.quantity).toBeCloseTo(120);
  });

  it('lowers the quantity by deductions and counts in "ea"; leaves visual markups out', () => {
    const rows = rowsOf([
      item('room', 'area', 'a', { value: 100, recordingGroupId: 'room' }),
      item('hole', 'area', 'a', { value: -30, recordingGroupId: 'room' }),
      item('cut', 'area', 'a', { value: 20, deduction: true, recordingGroupId: 'room' }),
      item('ded', 'area', 'a', { value: -5, deduction: true, unit: 'ft²' }),
      item('doors', 'count', 'a', { count: 7, unit: 'ft' }),
      ...['legend', 'ruler', 'note', 'draw', 'highlight'].map((type) => item(type, type, 'a', { value: 5 })),
    ]);
    expect(rows.map((r) => [r.id, r.quantity, r.unit])).toEqual([
      ['room', 50, 'ft²'],
      ['ded', -5, 'ft²'],
      ['doors', 7, 'ea'],
    ]);
    expect(rows[1].quantityDisplay).toBe(`${formatQuantity(-5)} ft² (Ded)`);
    expect(rows[2]).toMatchObject({ name: 'count', color: '#000', group: 'Ungrouped', quantityDisplay: `${formatQuantity(7)} ea` });
  });

  const sub = (name: string, quantityFormula: string, unitPrice?: number) => ({ id: name, name, quantityFormula, unit: 'ea', unitPrice });
  it.each([
    ['waste and markup on the base', { unitCost: 10, wastePercent: 10, markupPercent: 20 }, { itemTotal: 130, wasteAmount: 10, markupAmount: 20, unitPrice: 10 }],
    ['percentages that are not numbers count 0', { unitCost: 10, wastePercent: '10', markupPercent: Infinity }, { itemTotal: 100, wastePercent: 0, markupPercent: 0 }],
    ['a formula without result keeps the measure', { unitCost: 1, formula: 'qty + [missing]' }, { quantity: 10, itemTotal: 10 }],
    ['a formula giving 0 prices 0', { unitCost: 3, formula: 'qty * 0' }, { quantity: 0, grandTotal: 0, unitPrice: 3 }],
    [
      'unit price from the sub-items when unitCost is 0',
      { unitCost: 0, subItems: [sub('Box', '2', 5), sub('Bolts', 'qty * 4', 1)] },
      { subItemsTotal: 50, grandTotal: 50, unitPrice: 5, hasSubItems: true },
    ],
    [
      'sub-items see earlier ones by name and identifier form, not later ones, and qty is the measure',
      {
        formula: 'qty * 2',
        subItems: [sub('Box A', 'qty'), sub('Screws', '[Box_A] * 2', 1), sub('Early', '[Late] + 1', 1), sub('Late', '[Box A]', 1)],
      },
      // Box A 10 (no price), Screws 20, Early 1 (Late unseen reads 0), Late 10.
      { quantity: 20, subItemsTotal: 31, unitPrice: 1.55 },
    ],
  ])('%s', (_label, properties, expected) => {
    const [row] = rowsOf([item('m', 'linear', 'a', { value: 10, ...properties })]);
    expect(row).toMatchObject(expected);
  });

  it('lists the sub-item lines with their quantities, units and totals', () => {
    const [row] = rowsOf([item('m', 'linear', 'a', { value: 10, subItems: [sub('Box', 'qty / 4', 2.5), { name: 'Bare', quantityFormula: 'x' }] })]);
    expect(row.subItems).toEqual([
      { name: 'Box', quantity: 2.5, unit: 'ea', unitPrice: 2.5, total: 6.25 },
      { name: 'Bare', quantity: 0, unit: '', unitPrice: 0, total: 0 },
    ]);
  });

  it.each([
    ['tax on', { includeTax: true }, { taxPercent: 8 }, 8],
    ['tax off in the job', { includeTax: false }, { taxPercent: 8 }, 0],
    ['no company details', { includeTax: true }, undefined, 0],
  ])('%s', (_label, jobInfo, company, tax) => {
    const [row] = rowsOf([item('m', 'linear', 'a', { value: 10, unitCost: 10 })], jobInfo, company);
    expect(row.taxAmount).toBeCloseTo(tax);
    expect(row.grandTotalWithTax).toBeCloseTo(100 + tax);
  });

  it('gives no rows without a project', () => {
    expect(computeEstimateRows(null, flat, undefined, 'imperial')).toEqual([]);
  });
});
