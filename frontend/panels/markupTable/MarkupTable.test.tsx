// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { BottomPanel } from '../../app/layout/BottomPanel';
import { markup, projectWith, testStore } from '../../store/storeTestKit';
import { ActionsProvider } from '../../ui/ActionsProvider';
import { rowWindow } from '../virtualRows';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const { store } = testStore();
const initial = store.getState();
let root: Root | null = null;
let host: HTMLElement;

const SCALE = { id: 's', name: 's', category: 'architectural', pixelsPerFoot: 1, displayUnit: 'ft' };
const wall = (id: string, name: string, value: number, group = '') => markup(id, { pageId: '', properties: { name, value, unit: 'ft', group, unitCost: 2 } });

function open(markups: Record<string, ReturnType<typeof markup>[]>, pageId = 'doc:0') {
  const pageMetadata = Object.fromEntries(Object.keys(markups).map((p) => [p, { scale: SCALE }]));
  act(() => store.setState({ currentProject: projectWith(markups, { pageMetadata }), currentPageId: pageId }));
}

const headers = () => [...host.querySelectorAll('thead th')].map((th) => th.textContent);
const bodyRows = () =>
  [...host.querySelectorAll('tbody tr')].map((tr) =>
    [...tr.querySelectorAll('td')]
      .map((td) => td.textContent)
      .filter((t) => t !== '')
      .join('|'),
  );
const click = (el: Element | null | undefined) => act(() => (el as HTMLElement).click());
const button = (label: string, within: ParentNode = host) => within.querySelector(`button[aria-label="${label}"]`);

beforeEach(() => {
  store.setState(initial, true);
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() =>
    root!.render(
      <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
        <BottomPanel />
      </ActionsProvider>,
    ),
  );
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the markup table', () => {
  it('says so without a project or without rows', () => {
    expect(host.querySelector('#markup-table')?.textContent).toBe('No project loaded');
    open({ 'doc:0': [markup('n', { type: 'note', properties: { text: 'x' } })] });
    expect(host.querySelector('.markup-count')?.textContent).toBe('0 Markups');
    expect(bodyRows()).toEqual(['No markups on this page.']);
  });

  it('groups the rows, sorts inside each group, and keeps a collapsed group collapsed on other pages', () => {
    open({
      'doc:0': [wall('a', 'Beta', 10, 'Walls'), wall('b', 'Gamma', 5), wall('c', 'Alpha', 7, 'Walls')],
      'doc:1': [wall('d', 'Delta', 3)],
    });
    expect(host.querySelector('.markup-count')?.textContent).toBe('3 Markups');
    expect(headers()).toEqual(['Color', 'Name', 'Value', 'Unit Price', 'Total', '']);
    expect(bodyRows()).toEqual(['Walls (2)', 'Beta|10.00 ft|$2.00|$20.00', 'Alpha|7.00 ft|$2.00|$14.00', 'Ungrouped (1)', 'Gamma|5.00 ft|$2.00|$10.00']);

    click([...host.querySelectorAll('thead th')].find((th) => th.textContent === 'Name'));
    expect(headers()[1]).toBe('Name ↑');
    expect(bodyRows().slice(0, 3)).toEqual(['Walls (2)', 'Alpha|7.00 ft|$2.00|$14.00', 'Beta|10.00 ft|$2.00|$20.00']);
    click([...host.querySelectorAll('thead th')].find((th) => th.textContent === 'Name ↑'));
    expect(headers()[1]).toBe('Name ↓');

    click([...host.querySelectorAll('tr.group-row')].find((tr) => tr.textContent?.includes('Ungrouped')));
    expect(bodyRows().at(-1)).toBe('Ungrouped (1)');
    act(() => store.getState().setCurrentPageId('doc:1'));
    expect(bodyRows()).toEqual(['Ungrouped (1)']);
  });

  it('shows and hides columns from the Columns menu and moves them', () => {
    open({ 'doc:0': [markup('c', { type: 'count', properties: { count: 4, unit: 'ea', formula: 'qty*2', name: 'Outlets' } })] });
    click([...host.querySelectorAll('button')].find((b) => b.textContent === 'Columns'));
    const box = (label: string) => [...host.querySelectorAll('.columns-menu label')].find((l) => l.textContent === label)!.querySelector('input')!;
    click(box('Formula'));
    click(box('Color'));
    expect(headers()).toEqual(['Name', 'Value', 'Formula', 'Unit Price', 'Total', '']);
    expect(bodyRows()[1]).toBe('Outlets|8.00 ea|8|-|-');
    click(host.querySelector('button[title="Move Formula left"]'));
    expect(headers()).toEqual(['Name', 'Formula', 'Value', 'Unit Price', 'Total', '']);
  });

  it('selects from a row and acts on its markup from the row buttons without selecting it', () => {
    open({ 'doc:0': [wall('a', 'North', 10), wall('b', 'South', 4)] });
    const row = (id: string) => host.querySelector(`tr[data-markup-id="${id}"]`)!;
    click(row('b'));
    expect(store.getState().selectedMarkupIds).toEqual(['b']);
    expect(row('b').className).toBe('selected');

    click(button('Hide', row('a')));
    expect(store.getState().currentProject!.markups['doc:0'][0].properties.hidden).toBe(true);
    expect(button('Show', row('a'))).not.toBeNull();
    expect(store.getState().selectedMarkupIds).toEqual(['b']);

    click(button('Record to this item', row('a')));
    expect(store.getState().recordingMarkupId).toBe('a');
    expect(button('Record to this item', row('a'))!.classList.contains('recording')).toBe(true);

    click(button('Delete', row('b')));
    expect(store.getState().currentProject!.markups['doc:0'].map((m) => m.id)).toEqual(['a']);
  });

  it('counts a page of 100,000 markups at once, builds its rows over several turns, draws only those in view, and a whole page after it', async () => {
    const many = Array.from({ length: 100_000 }, (_, i) => wall(`m${i}`, `Wall ${i}`, 1));
    open({ 'doc:0': many, 'doc:1': [wall('x', 'Short', 2)] });
    expect(host.querySelector('.markup-count')?.textContent).toBe('100000 Markups');
    const drawn = host.querySelectorAll('tbody tr[data-markup-id]');
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(100);
    const spaceAfter = () => Number.parseFloat(host.querySelector<HTMLElement>('tbody tr.row-spacer:last-child')?.style.height ?? '0');
    expect(spaceAfter()).toBeLessThan(100_000 * 32 * 0.9);
    for (let turn = 0; turn < 400 && spaceAfter() < 3_000_000; turn++) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    }
    // The group's line and the rows drawn, then space for every other row.
    expect(spaceAfter() + (drawn.length + 1) * 32).toBe(100_001 * 32);
    act(() => store.getState().setCurrentPageId('doc:1'));
    expect(bodyRows()).toEqual(['Ungrouped (1)', 'Short|2.00 ft|$2.00|$4.00']);
    // a hang guard only: the size is what this test is about; it took 31 s at a load of 50 and 123 s beside 8 busy loops
  }, 600_000);
});

describe('the rows drawn for a scroll position', () => {
  const cases: [string, number, number, number, [number, number]][] = [
    // name, rows, scrollTop, viewport height, [first, after last]
    ['the top of a long list', 1000, 0, 320, [0, 18]],
    ['the middle', 1000, 3200, 320, [92, 118]],
    ['scrolled past the end of a list that got shorter', 3, 17 * 32, 160, [0, 3]],
    ['the end of a long list that got shorter', 40, 1000 * 32, 320, [22, 40]],
    ['an empty list', 0, 500, 320, [0, 0]],
  ];
  it.each(cases)('%s', (_name, total, top, height, [start, end]) => {
    const window = rowWindow(total, 32, top, height);
    expect([window.start, window.end]).toEqual([start, end]);
    expect(window.before + (window.end - window.start) * 32 + window.after).toBe(total * 32);
  });
});
