import { afterEach, describe, expect, it } from 'vitest';
import { EMPTY_COMPANY } from './companyDefaults';
import { assembleEstimate, dateDisplay, exportErrorText, localDateText, newJobState, openingJob, summedTotals } from './estimateData';
import { computeEstimateRows } from './estimateRows';
import { item, projectOf, scaleMap } from './estimateTestKit';

const company = { ...EMPTY_COMPANY, name: 'Acme', taxPercent: 10 };
const job = (over = {}) => ({ ...newJobState(new Date(2024, 2, 5)), ...over });
const rowsOf = (includeTax: boolean, ...markups: ReturnType<typeof item>[]) => computeEstimateRows(projectOf(markups, { includeTax }), scaleMap({}), company, 'imperial');
const priced = (id: string, unitCost: number, extra = {}) => item(id, 'count', 'p', { count: 1, unitCost, name: id, ...extra });

describe('assembling the estimate', () => {
  it.each([
    ['tax on', true, { itemsSubtotal: 150, adjustments: 0, tax: 15, grandTotal: 165 }],
    ['tax off', false, { itemsSubtotal: 150, adjustments: 0, tax: 0, grandTotal: 150 }],
  ])('totals two rows with %s', (_label, includeTax, totals) => {
    const estimate = assembleEstimate(rowsOf(includeTax, priced('a', 100), priced('b', 50)), company, job({ includeTax }));
    expect(estimate.totals).toEqual(totals);
  });

  it.each([
    ['cents summed, tax once on the subtotal', [0.1, 0.2, 33.335], 10, { subtotal: 33.64, tax: 3.36, total: 37 }],
    ['each amount rounded before the sum', [0.004, 0.004, 0.004], 10, { subtotal: 0, tax: 0, total: 0 }],
    ['a rate that is not a number taxes nothing', [100], Number.NaN, { subtotal: 100, tax: 0, total: 100 }],
  ])('sums %s', (_label, amounts, percent, totals) => {
    expect(summedTotals(amounts, percent)).toEqual(totals);
  });

  it('puts waste and markup only into the adjustments, and the parts add up to the grand total', () => {
    const rows = rowsOf(true, priced('a', 33.333, { wastePercent: 10, markupPercent: 5 }), priced('b', 10));
    const { totals, items } = assembleEstimate(rows, company, job({ includeTax: true }));
    expect(totals.itemsSubtotal).toBe(43.33);
    expect(totals.adjustments).toBe(5);
    expect(items.map((l) => l.total)).toEqual([38.33, 10]);
    expect(totals).toEqual({ itemsSubtotal: 43.33, adjustments: 5, tax: 4.83, grandTotal: 53.16 });
  });

  it.each([
    ['without sub-item lines', false, [['Doors', 300]]],
    [
      'with sub-item lines',
      true,
      [
        ['Doors', 100],
        ['  ↳ Hinge', 200],
      ],
    ],
  ])('lists an item %s', (_label, includeSubItems, lines) => {
    const rows = rowsOf(false, priced('Doors', 100, { subItems: [{ name: 'Hinge', quantityFormula: '4', unitPrice: 50 }] }));
    const estimate = assembleEstimate(rows, company, job({ includeSubItems }));
    expect(estimate.items.map((l) => [l.description, l.total])).toEqual(lines);
    expect(estimate.totals.grandTotal).toBe(300);
    expect(estimate.items.at(-1)).toMatchObject({ group: 'Ungrouped', unit: includeSubItems ? 'EA' : 'ea', price: includeSubItems ? 50 : 100 });
  });

  it("shows a sub-item line's quantity as the item lines show theirs", () => {
    const rows = rowsOf(false, priced('Wall', 100, { subItems: [{ name: 'Primer', quantityFormula: '103 / 35', unit: 'gal', unitPrice: 1 }] }));
    const sub = assembleEstimate(rows, company, job({ includeSubItems: true })).items.at(-1);
    expect(sub?.quantityDisplay).toBe('2.94 gal');
  });

  it('names an unnamed line "Item" and zeroes numbers that are not finite', () => {
    const [row] = rowsOf(false, priced('a', 1));
    const broken = { ...row, name: '', unit: '', quantity: Number.NaN, unitPrice: Infinity, grandTotal: Number.NaN };
    const [line] = assembleEstimate([broken], company, job()).items;
    expect(line).toMatchObject({ description: 'Item', quantity: 0, price: 0, total: 0, unit: 'EA' });
  });

  it('lays stored job details over a fresh job with the switches off unless stored on', () => {
    const fresh = job();
    expect(openingJob(fresh, { estimateNumber: 'EST-7', clientName: 'Ann' })).toEqual({ ...fresh, estimateNumber: 'EST-7', clientName: 'Ann' });
    expect(openingJob(fresh, { includeTax: true }).includeTax).toBe(true);
    expect(openingJob(fresh, undefined)).toBe(fresh);
    expect(fresh.estimateNumber).toMatch(/^EST-(0|[1-9]\d{0,3})$/);
  });
});

describe('estimate dates', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it('takes today as the local calendar day, not the UTC one', () => {
    process.env.TZ = 'Pacific/Kiritimati';
    expect(localDateText(new Date('2024-03-05T12:00:00Z'))).toBe('2024-03-06');
    process.env.TZ = 'America/Los_Angeles';
    expect(newJobState(new Date('2024-03-05T03:00:00Z')).date).toBe('2024-03-04');
  });

  it('shows a YYYY-MM-DD date as that day wherever the user is; unreadable dates stay as typed', () => {
    const fifthOfMarch = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeZone: 'UTC' }).format(Date.UTC(2024, 2, 5));
    for (const tz of ['America/Los_Angeles', 'Pacific/Kiritimati', 'UTC']) {
      process.env.TZ = tz;
      expect(dateDisplay('2024-03-05')).toBe(fifthOfMarch);
    }
    expect(dateDisplay('soon')).toBe('soon');
  });
});

describe('export error texts', () => {
  const long = 'x'.repeat(600);
  it.each([
    ['Typst compile failed: bad' + long, 'pdf', ('Typst compile failed: bad' + long).slice(0, 500)],
    ['could not compile', 'pdf', 'PDF generation failed: could not compile'],
    ['open: Permission denied', 'xlsx', 'Cannot write file — it may be open in another program.'],
    ['no access', 'pdf', 'Cannot write file — it may be open in another program.'],
    [new Error('disk full'), 'xlsx', 'Failed to generate XLSX: disk full'],
    [long, 'pdf', `Failed to generate PDF: ${long.slice(0, 500)}`],
  ] as const)('%#', (error, format, text) => {
    expect(exportErrorText(error, format)).toBe(text);
  });
});
