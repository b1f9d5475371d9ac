import { markup, projectWith, testStore } from '../../store/storeTestKit';
import type { ItemTemplate } from '../../model/templateRecords';
import { appliedNotice, applyTemplate } from './applyTemplate';
import { importTemplate } from './importTemplate';
import { readTemplateFile } from '../../model/templateRecords';

const SCALE = { id: 's', name: 's', category: 'architectural', pixelsPerFoot: 10, displayUnit: 'ft' };
const outlets: ItemTemplate = {
  id: 'tpl-count',
  name: 'Outlets',
  toolType: 'count',
  properties: { name: 'Outlet', unitCost: 15, unit: 'ea', count: 99, hidden: true, variables: [{ id: 'v', name: 'boxes', value: 2, unit: '' }] },
};

beforeEach(() => vi.spyOn(console, 'log').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

function takeoff() {
  const { store } = testStore();
  const count = markup('c', { type: 'count', pageId: 'doc:1', properties: { name: 'Count', count: 3, color: '#f00' } });
  const area = markup('a', { type: 'area', properties: { name: 'Room', value: 100 } });
  store.setState({ currentProject: projectWith({ 'doc:0': [area], 'doc:1': [count] }, { pageMetadata: { 'doc:0': { scale: SCALE } } }), currentPageId: 'doc:0' });
  return store;
}

describe('applying a template', () => {
  it('changes only the selected markups of its type, on any page, in one undo step, keeping their measures', () => {
    const store = takeoff();
    store.setState({ selectedMarkupIds: ['c', 'a', 'gone'], templateApplyMode: { type: 'selection', toolType: 'count' }, sidebarView: 'templates' });
    expect(applyTemplate(store, outlets)).toBe(1);
    const { currentProject, templateApplyMode, sidebarView } = store.getState();
    expect(currentProject!.markups['doc:1'][0].properties).toEqual({
      name: 'Outlet',
      count: 3,
      color: '#f00',
      unitCost: 15,
      unit: 'ea',
      variables: outlets.properties.variables,
    });
    expect(currentProject!.markups['doc:1'][0].properties.variables).not.toBe(outlets.properties.variables);
    expect(currentProject!.markups['doc:0'][0].properties).toEqual({ name: 'Room', value: 100 });
    expect([templateApplyMode, sidebarView]).toEqual([null, 'properties']);
    store.getState().undo();
    expect(store.getState().currentProject!.markups['doc:1'][0].properties.name).toBe('Count');
    expect([appliedNotice(1), appliedNotice(2), appliedNotice(0)]).toEqual(['Template applied to 1 item', 'Template applied to 2 items', 'Template applied to 0 items']);
  });

  it('without apply mode sets the tool defaults and takes up the tool', () => {
    const store = takeoff();
    store.setState({ currentPageId: 'doc:0' });
    expect(applyTemplate(store, { ...outlets })).toBeNull();
    const { toolDefaults, activeTool, sidebarView } = store.getState();
    expect(toolDefaults.count).toMatchObject({ name: 'Outlet', unitCost: 15, count: 0 });
    expect(toolDefaults.count.hidden).toBeUndefined();
    expect([activeTool, sidebarView]).toEqual(['count', 'properties']);
  });
});

describe('a template whose file holds prototype keys', () => {
  // Text as a file or the catalogue carries it: JSON.parse makes "__proto__" an own key.
  const text = `{"id":"p","name":"Proto","toolType":"count","properties":{"name":"Outlet","__proto__":{"unitCost":1},
    "constructor":{"prototype":{"x":1}},"variables":[{"name":"n","value":2,"__proto__":{"y":1}}]}}`;

  it('is applied as plain data, and undo takes the change back', () => {
    const read = readTemplateFile(text);
    if (!('template' in read)) throw new Error(read.reason);
    const store = takeoff();
    store.setState({ selectedMarkupIds: ['c'], templateApplyMode: { type: 'selection', toolType: 'count' } });
    expect(applyTemplate(store, read.template)).toBe(1);
    const applied = store.getState().currentProject!.markups['doc:1'][0].properties;
    expect(Object.keys(applied).sort()).toEqual(['color', 'count', 'name', 'variables']);
    expect(Object.keys((applied.variables as object[])[0])).toEqual(['name', 'value']);
    expect(Object.getPrototypeOf(applied)).toBe(Object.prototype);
    store.getState().undo();
    expect(store.getState().currentProject!.markups['doc:1'][0].properties).toEqual({ name: 'Count', count: 3, color: '#f00' });
    expect(({} as Record<string, unknown>).unitCost).toBeUndefined();
  });
});

describe('importing a template file', () => {
  const file = JSON.stringify({ id: 'x', name: 'Imported', toolType: 'area', properties: { value: 5, group: 'Floors' } });
  it.each<[string, Partial<Parameters<typeof importTemplate>[0]>, unknown]>([
    ['cancelled', { choose: async () => null }, { kind: 'cancelled' }],
    [
      'a valid file',
      {},
      { kind: 'imported', saved: true, template: { id: 'x', name: 'Imported', toolType: 'area', properties: { group: 'Floors' }, source: 'user', category: 'Floors' } },
    ],
    ['a valid file that could not be saved', { add: async () => false }, expect.objectContaining({ kind: 'imported', saved: false })],
    ['unparsable text', { read: async () => '{' }, { kind: 'invalid' }],
    ['a file of the wrong shape', { read: async () => JSON.stringify({ id: 'x', name: 'N', toolType: 'ruler', properties: {} }) }, { kind: 'invalid' }],
    ['an unreadable file', { read: async () => Promise.reject(new Error('permission denied')) }, { kind: 'failed', message: 'permission denied' }],
  ])('%s', async (_, steps, outcome) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const add = vi.fn(async () => true);
    const result = await importTemplate({ choose: async () => '/t.json', read: async () => file, add, ...steps });
    expect(result).toEqual(outcome);
    const addedHere = !steps.add && result.kind === 'imported';
    expect(add).toHaveBeenCalledTimes(addedHere ? 1 : 0);
  });
});
