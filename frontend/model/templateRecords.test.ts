import { describe, expect, it } from 'vitest';
import type { ItemTemplate } from './templateRecords';
import { exportFileName, filterTemplates, listCategories, mergeById, readTemplateFile, templateProblem } from './templateRecords';

const template = (over: Record<string, unknown> = {}) => ({ id: 't1', name: 'Wall', toolType: 'linear', properties: { unit: 'ft' }, ...over });
const t = (id: string, over: Partial<ItemTemplate> = {}): ItemTemplate => ({ id, name: id, toolType: 'area', properties: {}, ...over });

describe('template records', () => {
  it('merges sources by id: a later one takes the earlier place, new ids are appended', () => {
    const bundled = [t('a', { source: 'bundled' }), t('b', { source: 'bundled' }), t('c', { source: 'bundled' })];
    const remote = [t('d', { source: 'remote' }), t('b', { source: 'remote', name: 'remote b' })];
    const user = [t('e', { source: 'user' }), t('a', { source: 'user', name: 'mine' })];
    expect(mergeById(bundled, remote, user).map((x) => [x.id, x.source, x.name])).toEqual([
      ['a', 'user', 'mine'],
      ['b', 'remote', 'remote b'],
      ['c', 'bundled', 'c'],
      ['d', 'remote', 'd'],
      ['e', 'user', 'e'],
    ]);
    // within one list the last content wins at the first position
    expect(mergeById([t('x', { name: '1' }), t('y'), t('x', { name: '2' })]).map((x) => x.id + x.name)).toEqual(['x2', 'yy']);
  });

  it.each<[string, unknown, string | null]>([
    [
      'a whole template',
      template({
        properties: { variables: [{ id: 'v', name: 'waste', value: 5, unit: '%' }], subItems: [{ name: 'Box', quantityFormula: 'qty', unit: 'ea', unitPrice: 2 }] },
      }),
      null,
    ],
    ['an array', [template()], 'not an object'],
    ['an empty id', template({ id: '' }), 'no id'],
    ['a numeric name', template({ name: 3 }), 'no name'],
    ['an unknown tool', template({ toolType: 'note' }), 'tool type "note" is not one of area, linear, segment, count'],
    ['properties as a list', template({ properties: [] }), 'properties is not an object'],
    ['a text price', template({ properties: { unitCost: '5' } }), 'unitCost is not a number'],
    ['variables not a list', template({ properties: { variables: {} } }), 'variables is not a list'],
    ['a variable without a number', template({ properties: { variables: [{ name: 'waste', value: '10' }] } }), 'variable "waste" has no numeric value'],
    ['an infinite variable', template({ properties: { variables: [{ name: 'w', value: Infinity }] } }), 'variable "w" has no numeric value'],
    ['a nameless sub-item', template({ properties: { subItems: [{ quantityFormula: 'qty' }] } }), 'sub-item 1 has no name'],
    ['a sub-item price as text', template({ properties: { subItems: [{ name: 'Box', unitPrice: 'cheap' }] } }), 'sub-item "Box" has a price that is not a number'],
    ['a formula object', template({ properties: { formula: { f: 1 } } }), 'formula is not text'],
  ])('checks %s', (_, value, problem) => {
    expect(templateProblem(value)).toBe(problem);
  });

  it('imports a copy without measured results, as a user template of its group', () => {
    const variables = [{ id: 'v', name: 'waste', value: 5, unit: '%' }];
    const file = template({
      source: 'remote',
      properties: { group: 'Walls', value: 99, count: 3, holeIndices: [1], recordingGroupId: 'g', hidden: true, variables, unitCost: 4 },
    });
    const read = readTemplateFile(JSON.stringify(file));
    expect(read).toEqual({
      template: { id: 't1', name: 'Wall', toolType: 'linear', properties: { group: 'Walls', variables, unitCost: 4 }, source: 'user', category: 'Walls' },
    });
    expect(readTemplateFile('{not json')).toMatchObject({ error: 'parse' });
    expect(readTemplateFile(JSON.stringify(template({ toolType: 'draw' })))).toMatchObject({ error: 'shape' });
  });

  it('lists categories after All in text order, counting templates without one as General', () => {
    const list = [t('1', { category: 'Walls' }), t('2', { category: 'Floors' }), t('3', { category: 'Walls' }), t('4'), t('5', { category: 'General' })];
    expect(listCategories(list)).toEqual([
      { category: 'All', count: 5 },
      { category: 'Floors', count: 1 },
      { category: 'General', count: 2 },
      { category: 'Walls', count: 2 },
    ]);
  });

  it('filters by category, then by the apply mode tool, then by search text as typed', () => {
    const list = [
      t('fire', { name: 'Fire wall', category: 'Walls', toolType: 'linear' }),
      t('paint', { name: 'Wall paint', category: 'Walls' }),
      t('desc', { name: 'Slab', description: 'Poured WALL base', category: 'Concrete' }),
      t('prop', { name: 'Other', properties: { name: 'Curtain wall' }, category: 'Walls' }),
    ];
    const ids = (category: string, applyToolType: string | null, search: string) => filterTemplates(list, { category, applyToolType, search }).map((x) => x.id);
    expect(ids('All', null, ' wall')).toEqual(['fire', 'desc', 'prop']);
    expect(ids('Walls', null, 'wall')).toEqual(['fire', 'paint', 'prop']);
    expect(ids('Walls', 'area', '   ')).toEqual(['paint', 'prop']);
  });

  it('names an exported file after the template', () => {
    expect(exportFileName('1hr Fire Wall')).toBe('1hr_fire_wall.template.json');
    expect(exportFileName('Drywall & Carpentry/ÄB')).toBe('drywall___carpentry__b.template.json');
  });
});
