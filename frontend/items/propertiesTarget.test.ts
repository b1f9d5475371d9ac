import { markup, projectWith, testStore } from '../store/storeTestKit';
import { propertiesTarget, renameInFormula, writeValue } from './propertiesTarget';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

const PAGE = 'doc:0';

function storeWith(markups = [markup('a', { properties: { color: '#111111' } }), markup('b'), markup('c')]) {
  const { store, services } = testStore();
  store.setState({ currentProject: projectWith({ [PAGE]: markups }), currentPageId: PAGE });
  return { store, history: services.history };
}

describe('the properties target', () => {
  it('is the first selected markup of the page, else the active tool defaults, else nothing', () => {
    const { store } = storeWith();
    expect(propertiesTarget(store.getState())).toBeNull();
    store.setState({ activeTool: 'area' });
    expect(propertiesTarget(store.getState())).toMatchObject({ kind: 'defaults', type: 'area', key: 'tool:area', properties: { unit: 'ft²' } });
    store.getState().setSelectedMarkupIds(['a', 'c']);
    expect(propertiesTarget(store.getState())).toMatchObject({ kind: 'markup', type: 'linear', key: 'markup:a', properties: { color: '#111111' } });
    store.getState().setSelectedMarkupIds(['elsewhere', 'c']);
    expect(propertiesTarget(store.getState())).toMatchObject({ kind: 'markup', key: 'markup:c' });
  });

  it('takes a selection with no markup on the page as no selection', () => {
    const { store } = storeWith();
    store.getState().setSelectedMarkupIds(['elsewhere']);
    expect(propertiesTarget(store.getState())).toBeNull();
    store.setState({ activeTool: 'area' });
    expect(propertiesTarget(store.getState())).toMatchObject({ kind: 'defaults', type: 'area' });
    writeValue(store.getState(), 'name', 'Slab');
    expect(store.getState().toolDefaults.area.name).toBe('Slab');
  });

  it('writes to every selected markup, one undo entry each, and leaves the tool defaults alone', () => {
    const { store, history } = storeWith();
    const defaults = store.getState().toolDefaults;
    store.getState().setSelectedMarkupIds(['a', 'b', 'c']);
    writeValue(store.getState(), 'color', '#16a34a');
    const colours = store.getState().currentProject!.markups[PAGE].map((m) => m.properties.color);
    expect(colours).toEqual(['#16a34a', '#16a34a', '#16a34a']);
    expect(history.past.map((e) => e.actionType)).toEqual(['updateMarkup', 'updateMarkup', 'updateMarkup']);
    expect(store.getState().toolDefaults).toBe(defaults);
  });

  it('without a selection writes the active tool defaults only, outside the undo history', () => {
    const { store, history } = storeWith();
    const before = store.getState().currentProject;
    store.setState({ activeTool: 'area' });
    writeValue(store.getState(), 'unit', 'm²');
    const { toolDefaults, currentProject } = store.getState();
    expect([toolDefaults.area.unit, toolDefaults.linear.unit, toolDefaults.segment.unit]).toEqual(['m²', 'ft', 'ft']);
    expect(currentProject).toBe(before);
    expect(history.past).toEqual([]);
  });
});

describe('renaming a variable in the item formula', () => {
  it.each([
    ['qty * [width]', 'width', 'span', 'qty * [span]'],
    ['[width] + [width] * [widths] + width', 'width', 'span', '[span] + [span] * [widths] + width'],
    ['[Waste %] / 100', 'Waste %', 'Loss %', '[Loss %] / 100'],
    ['qty', 'width', 'span', 'qty'],
  ])('%s with %s renamed to %s is %s', (formula, from, to, expected) => {
    expect(renameInFormula(formula, from, to)).toBe(expected);
  });
});
