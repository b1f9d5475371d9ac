import { describe, expect, it } from 'vitest';
import { markup, projectWith } from '../../store/storeTestKit';
import { buildMarkupRows, groupRows, isGroupExpanded, withGroupToggled } from './markupRows';
import { initialColumnState, moveColumn, reorderableColumns, toggleColumn, visibleColumns } from './tableColumns';

const PAGE = 'doc:0';
const SCALE = { id: 's', name: 's', category: 'architectural', pixelsPerFoot: 10, displayUnit: 'ft' };
const twelve = [Array.from({ length: 12 }, (_, i) => ({ x: i, y: 0 }))];

function rowsOf(markups: ReturnType<typeof markup>[], scaled = true) {
  const project = projectWith({ [PAGE]: markups }, { pageMetadata: scaled ? { [PAGE]: { scale: SCALE } } : {} });
  return buildMarkupRows(project, PAGE, 'imperial', 'en-US');
}

describe('markup table rows', () => {
  it('rebuilds the row of a changed markup only, and every row at a new scale', () => {
    const list = [markup('a', { properties: { value: 100, unit: 'ft', name: 'A' } }), markup('b', { properties: { value: 50, unit: 'ft' } })];
    const project = projectWith({ [PAGE]: list }, { pageMetadata: { [PAGE]: { scale: SCALE } } });
    const first = buildMarkupRows(project, PAGE, 'imperial', 'en-US');
    const renamed = { ...list[0], properties: { ...list[0].properties, name: 'A2' } };
    const next = buildMarkupRows({ ...project, markups: { [PAGE]: [renamed, list[1]] } }, PAGE, 'imperial', 'en-US');
    expect(next[0]).not.toBe(first[0]);
    expect(next[0].name).toBe('A2');
    expect(next[1]).toBe(first[1]);

    const rescaled = buildMarkupRows({ ...project, pageMetadata: { [PAGE]: { scale: { ...SCALE, pixelsPerFoot: 5 } } } }, PAGE, 'imperial', 'en-US');
    expect(rescaled.map((r) => r.quantityDisplay)).toEqual(['20.00 ft', '10.00 ft']);
    expect(rescaled[1]).not.toBe(first[1]);
  });

  it('lists priced markups of the page only, skipping other types and markups without points', () => {
    const rows = rowsOf([
      markup('a', { type: 'linear' }),
      markup('n', { type: 'note' }),
      markup('d', { type: 'draw' }),
      markup('h', { type: 'highlight' }),
      markup('r', { type: 'ruler' }),
      markup('l', { type: 'legend' }),
      markup('empty', { type: 'area', paths: [[]] }),
      markup('elsewhere', { pageId: 'doc:1' }),
      markup('unpaged', { pageId: '' }),
    ]);
    expect(rows.map((r) => r.id)).toEqual(['a', 'unpaged']);
  });

  it('prices a count by its formula and a deduction as a negative quantity', () => {
    const [count, plain, hole, free] = rowsOf([
      markup('c', { type: 'count', paths: twelve, properties: { count: 12, unit: 'ea', formula: 'qty*2', unitCost: 1.5, name: 'Outlets' } }),
      markup('p', { type: 'count', paths: twelve, properties: { count: 12 } }),
      markup('h', { type: 'area', properties: { value: -100 * 100, unit: 'ft²', deduction: true, unitCost: 2, group: 'Floors' } }),
      markup('f', { type: 'linear', properties: { value: 20, unit: 'ft', formula: 'qty +' } }),
    ]);
    expect(count).toMatchObject({
      name: 'Outlets',
      quantityDisplay: '24.00 ea',
      quantityValue: 12,
      formulaValue: 24,
      formulaDisplay: '24',
      unitPrice: 1.5,
      totalCost: 36,
    });
    expect(plain).toMatchObject({ name: 'count', color: '#000', quantityDisplay: '12 count', formulaDisplay: '-', unitPrice: 0, totalCost: 0, group: 'Ungrouped' });
    expect(hole).toMatchObject({ quantityDisplay: '100.00 ft² (Ded)', quantityValue: -100, totalCost: -200, group: 'Floors' });
    expect(free).toMatchObject({ quantityValue: 2, formulaValue: undefined, formulaDisplay: '-', totalCost: 0 });
  });

  it('reads stored quantities unscaled on a page without a scale, and keeps hidden markups', () => {
    const [row] = rowsOf([markup('a', { properties: { value: 20, unit: 'ft', hidden: true, formula: 'qty / 3' } })], false);
    expect(row).toMatchObject({ quantityValue: 20, formulaDisplay: '6.67', isHidden: true });
  });

  it('groups rows in the order of their first rows, keeping order within a group', () => {
    const rows = ['Walls', '', 'Floors', 'Walls', ''].map((group, i) => ({ id: `m${i}`, group: group || 'Ungrouped' }));
    expect(groupRows(rows).map((g) => [g.group, g.rows.map((r) => r.id)])).toEqual([
      ['Walls', ['m0', 'm3']],
      ['Ungrouped', ['m1', 'm4']],
      ['Floors', ['m2']],
    ]);
  });

  it('collapses one group into a map that leaves the others expanded', () => {
    const collapsed = withGroupToggled(true, 'Ungrouped');
    expect(collapsed).toEqual({ Ungrouped: false });
    expect([isGroupExpanded(collapsed, 'Ungrouped'), isGroupExpanded(collapsed, 'Walls')]).toEqual([false, true]);
    expect(isGroupExpanded(withGroupToggled(collapsed, 'Ungrouped'), 'Ungrouped')).toBe(true);
  });
});

describe('markup table columns', () => {
  it('starts with type, formula and group hidden and never draws the group column', () => {
    const state = initialColumnState();
    expect(visibleColumns(state)).toEqual(['color', 'name', 'quantityDisplay', 'unitPrice', 'totalCost', 'actions']);
    const shown = toggleColumn(toggleColumn(state, 'group'), 'formulaDisplay');
    expect(visibleColumns(shown)).toEqual(['color', 'name', 'quantityDisplay', 'formulaDisplay', 'unitPrice', 'totalCost', 'actions']);
  });

  it('hides only hideable columns and shows them again', () => {
    const state = initialColumnState();
    expect(toggleColumn(state, 'name')).toBe(state);
    expect(toggleColumn(state, 'actions')).toBe(state);
    const noColor = toggleColumn(state, 'color');
    expect(visibleColumns(noColor)[0]).toBe('name');
    expect(visibleColumns(toggleColumn(noColor, 'color'))).toEqual(visibleColumns(state));
  });

  it('swaps a listed column with its visible neighbour, and nothing at the ends', () => {
    const state = initialColumnState();
    expect(reorderableColumns(state)).toEqual(['color', 'name', 'quantityDisplay', 'unitPrice', 'totalCost']);
    // the hidden formula column between Value and Unit Price is passed over
    expect(reorderableColumns(moveColumn(state, 'quantityDisplay', 1))).toEqual(['color', 'name', 'unitPrice', 'quantityDisplay', 'totalCost']);
    expect(moveColumn(state, 'color', -1)).toBe(state);
    expect(moveColumn(state, 'totalCost', 1)).toBe(state);
    expect(visibleColumns(moveColumn(state, 'totalCost', -1)).at(-1)).toBe('actions');
  });
});
