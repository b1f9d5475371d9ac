// @vitest-environment jsdom
import { act } from 'react';
import { pt, rect } from '../store/storeTestKit';
import type { Markup } from '../model/markup';
import { drawSetup } from '../tools/draw/drawTestKit';
import { buttonNamed, click, enter, fieldLabelled, render, texts, unmount } from './editorTestKit';
import { PropertiesPanel } from './PropertiesPanel';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

afterEach(unmount);

const PAGE = 'doc:0';

function segment(id: string, name: string): Markup {
  return { id, type: 'segment', pageId: PAGE, paths: [[pt(0, 0), pt(108, 0)]], properties: { name, value: 108, unit: 'ft', color: '#ef4444' } };
}

function count(id: string, properties: Record<string, unknown>): Markup {
  return { id, type: 'count', pageId: PAGE, paths: [[pt(0, 0), pt(50, 0), pt(100, 0)]], properties: { count: 3, ...properties } };
}

function panelWith(markups: Markup[], selected: string[] = []) {
  const kit = drawSetup();
  kit.store.setState((s) => ({ currentProject: { ...s.currentProject!, markups: { [PAGE]: markups } } }));
  if (selected.length) kit.state().setSelectedMarkupIds(selected);
  const host = render(<PropertiesPanel store={kit.store} />);
  const tab = (name: string) => click([...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === name)!);
  return { ...kit, host, tab, markupsNow: () => kit.state().currentProject!.markups[PAGE] };
}

describe('the properties panel', () => {
  it('with the select tool and nothing selected shows only its hint', () => {
    const { host } = panelWith([segment('a', 'Wall')]);
    expect(host.textContent).toBe('Select a markup to edit properties, or choose a tool to configure defaults.');
  });

  it('offers variables and sub-items only for the measuring types', () => {
    const { host, tab, state } = panelWith([]);
    for (const [tool, general] of [
      ['note', 'Content'],
      ['count', 'Name'],
    ] as const) {
      act(() => state().setActiveTool(tool));
      tab('General');
      expect(fieldLabelled(host, general)).toBeTruthy();
      tab('Variables');
      const variables = host.querySelector('.properties-body')!.textContent;
      tab('BOM');
      const bom = host.querySelector('.properties-body')!.textContent;
      const na = 'Not available for this tool.';
      expect([tool, variables === na, bom === na]).toEqual([tool, tool === 'note', tool === 'note']);
    }
    expect(texts(host, '.item-list-header h4')).toEqual(['Sub-Items']);
  });

  it('changes all selected markups at once, one undo entry each, showing the first one', () => {
    const { host, tab, markupsNow, steps } = panelWith([segment('a', 'Wall'), segment('b', 'Curb'), segment('c', 'Rail')], ['b', 'a', 'c']);
    expect(fieldLabelled(host, 'Name').value).toBe('Curb');
    tab('Style');
    click(buttonNamed(host, '#16a34a'));
    expect(markupsNow().map((m) => m.properties.color)).toEqual(['#16a34a', '#16a34a', '#16a34a']);
    expect(steps()).toEqual(['updateMarkup', 'updateMarkup', 'updateMarkup']);
    expect(buttonNamed(host, '#16a34a').getAttribute('aria-pressed')).toBe('true');
  });

  it('fills the tenth well with a colour outside the swatches and writes chosen colours in lower case', () => {
    const { host, tab, markupsNow } = panelWith([{ ...segment('a', 'Wall'), properties: { color: '#123456' } }], ['a']);
    tab('Style');
    const wells = [...host.querySelectorAll('[aria-label="Color"] .swatch')];
    expect(wells.map((w) => w.getAttribute('aria-pressed'))).toEqual([...Array(9).fill('false'), 'true']);
    enter(host.querySelector<HTMLInputElement>('[aria-label="Color"] input[type="color"]')!, '#ABCDEF');
    expect(markupsNow()[0].properties.color).toBe('#abcdef');
  });

  it('with the area tool and nothing selected edits only the area defaults, which the next area uses', () => {
    const { host, state, h, clicks, page, steps } = panelWith([]);
    act(() => state().setActiveTool('area'));
    const unit = fieldLabelled<HTMLSelectElement>(host, 'Unit');
    expect(unit.value).toBe('ft²');
    enter(unit, 'm²');
    expect([state().toolDefaults.area.unit, state().toolDefaults.linear.unit]).toEqual(['m²', 'ft']);
    expect(steps()).toEqual([]);
    act(() => {
      clicks(rect(0, 0, 54, 54));
      h.key('Enter');
    });
    expect(page()[0].properties.unit).toBe('m²');
  });

  it('shows a count without a unit as ea but stores no unit until the field is edited', () => {
    const { host, markupsNow } = panelWith([count('k', { name: 'Outlets' })], ['k']);
    const unit = fieldLabelled(host, 'Unit');
    expect(unit.value).toBe('ea');
    enter(fieldLabelled(host, 'Unit Price ($)'), '12.5');
    expect('unit' in markupsNow()[0].properties).toBe(false);
    enter(unit, 'pcs');
    expect(markupsNow()[0].properties).toMatchObject({ unit: 'pcs', unitCost: 12.5 });
    enter(fieldLabelled(host, 'Waste %'), '');
    expect(markupsNow()[0].properties.wastePercent).toBe(0);
  });

  it('previews the item formula with the measured quantity in the item unit', () => {
    const variables = [{ id: 'v', name: 'per box', value: 2, unit: '' }];
    const { host } = panelWith([count('k', { formula: 'qty * [per box]', variables })], ['k']);
    expect(texts(host, '.formula-result')).toEqual(['✓ 6.00 ea']);
    unmount();
    const linear = panelWith([segment('s', 'Wall')], ['s']);
    enter(linear.host.querySelector('textarea')!, 'qty * 3');
    // 108 world units at 54 per foot
    expect(texts(linear.host, '.formula-result')).toEqual(['✓ 6.00 ft']);
    expect(linear.markupsNow()[0].properties.formula).toBe('qty * 3');
  });

  it('rewrites the item formula when a variable is renamed', () => {
    const variables = [{ id: 'v', name: 'width', value: 2, unit: 'ft' }];
    const { host, tab, markupsNow, state } = panelWith([count('k', { formula: 'qty * [width]', variables })], ['k']);
    tab('Variables');
    click(buttonNamed(host, 'Edit variable'));
    expect(state().isPropertiesEditing).toBe(true);
    enter(fieldLabelled(host, 'Variable Name'), 'span');
    click(buttonNamed(host, 'Save Variable'));
    expect(markupsNow()[0].properties).toMatchObject({ formula: 'qty * [span]', variables: [{ id: 'v', name: 'span', value: 2, unit: 'ft', showLabel: false }] });
    expect(state().isPropertiesEditing).toBe(false);
  });

  it('rebuilds its editors when the target changes, closing any open row', () => {
    const { host, tab, state } = panelWith([count('k', { variables: [{ id: 'v', name: 'w', value: 1, unit: '' }] }), segment('s', 'Wall')], ['k']);
    tab('Variables');
    click(buttonNamed(host, 'Edit variable'));
    expect(state().isPropertiesEditing).toBe(true);
    click(buttonNamed(host, 'Add'));
    act(() => state().setSelectedMarkupIds(['s']));
    expect(state().isPropertiesEditing).toBe(false);
    expect(texts(host, '.panel-empty')).toEqual(['No custom variables defined.']);
  });

  it('shows a real-world thickness in metres under the metric preference and stores entries in feet', () => {
    const { host, tab, state, markupsNow } = panelWith([{ ...segment('a', 'Wall'), properties: { realWorldThickness: true, lineThicknessFt: 0.5 } }], ['a']);
    act(() => state().setMeasurementSystem('metric'));
    tab('Style');
    const field = fieldLabelled(host, 'Thickness (m)');
    expect(field.value).toBe('0.152');
    expect(host.textContent).not.toContain('Calibrate the page scale');
    enter(field, '0.3');
    expect(markupsNow()[0].properties.lineThicknessFt).toBeCloseTo(0.984251968503937, 12);
    expect(field.value).toBe('0.3');
  });

  it.each([
    ['the selected count', ['k'], 'k'],
    ['no count, with the count tool', [], null],
  ])('Auto starts automatic counting for %s', (_, selected, target) => {
    const { host, state } = panelWith([count('k', {})], selected);
    if (!selected.length) act(() => state().setActiveTool('count'));
    click(buttonNamed(host, 'Auto'));
    expect([state().isAutoCountActive, state().autoCountTargetMarkupId]).toEqual([true, target]);
  });

  it('serves the active tool when the selection was left on another page: Auto is offered and edits go to the defaults', () => {
    const { host, state, store } = panelWith([count('k', {})]);
    const left = { ...count('j', { name: 'Applied' }), pageId: 'doc:1' };
    store.setState((s) => ({ currentProject: { ...s.currentProject!, markups: { ...s.currentProject!.markups, 'doc:1': [left] } } }));
    act(() => state().setSelectedMarkupIds(['j']));
    act(() => state().setActiveTool('count'));
    enter(fieldLabelled(host, 'Name'), 'Outlet');
    expect([state().toolDefaults.count.name, state().currentProject!.markups['doc:1'][0].properties.name]).toEqual(['Outlet', 'Applied']);
    click(buttonNamed(host, 'Auto'));
    expect([state().isAutoCountActive, state().autoCountTargetMarkupId]).toEqual([true, null]);
  });
});
