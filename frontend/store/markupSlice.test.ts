import { fakeCore } from '../platform/coreTestKit';
import type { Send } from '../platform/coreCommands';
import { markup, projectWith, pt, rect, testStore } from './storeTestKit';
import type { Markup } from '../model/markup';

const invokeMock = vi.fn<Send>(async () => true);
const core = fakeCore(invokeMock);

const commands = () => invokeMock.mock.calls.map(([cmd]) => cmd);

function setup(markups: Record<string, Markup[]>, pageId = 'doc:0') {
  const kit = testStore({ core });
  kit.store.setState({ currentProject: projectWith(markups), currentPageId: pageId });
  const page = (id = pageId) => kit.store.getState().currentProject!.markups[id] ?? [];
  const actions = () => kit.services.history.past.map((e) => e.actionType);
  return { ...kit, state: kit.store.getState, page, actions };
}

const area = (id: string, paths: Markup['paths'], properties: Record<string, unknown> = {}): Markup => ({
  id,
  type: 'area',
  pageId: 'doc:0',
  paths,
  properties: { value: 0, ...properties },
});

beforeEach(() => {
  vi.useFakeTimers();
  invokeMock.mockClear();
});

afterEach(() => vi.useRealTimers());

describe('adding and updating', () => {
  it('files a markup without a page under "default" and mirrors it there', () => {
    const { store, page } = setup({});
    store.getState().addMarkup(markup('m', { pageId: '' }));
    expect(page('default').map((m) => m.id)).toEqual(['m']);
    expect(invokeMock).toHaveBeenCalledWith('markup_add', {
      markup: expect.objectContaining({ id: 'm', pageId: 'default' }),
    });
  });

  it('merges a change without markup keys into the properties only', () => {
    const { state, page, actions } = setup({ 'doc:0': [markup('m', { properties: { value: 10, name: 'Wall' } })] });
    state().updateMarkup('m', { color: '#000000' });
    expect(page()[0]).toEqual(markup('m', { properties: { value: 10, name: 'Wall', color: '#000000' } }));
    expect(actions()).toEqual(['updateMarkup']);
    vi.advanceTimersByTime(150);
    expect(commands()).toEqual(['markup_update']);
  });

  it('finds a markup filed on another page and keeps it in its own list', () => {
    const { state, page } = setup({ 'doc:0': [], 'doc:2': [markup('far', { pageId: 'doc:2' })] });
    state().updateMarkup('far', { properties: { name: 'moved?' }, pageId: 'doc:0' });
    expect(page('doc:2')[0].properties).toEqual({ value: 10, name: 'moved?' });
    vi.advanceTimersByTime(150);
    expect(invokeMock).toHaveBeenCalledWith('markup_update', expect.objectContaining({ pageId: 'doc:2', markupId: 'far' }));
  });

  it('removes an area whose new paths measure below the near-zero rule, and keeps a deduction', () => {
    const { state, page, actions } = setup({ 'doc:0': [area('a', [rect(0, 0, 10, 10)]), area('d', [rect(0, 0, 10, 10)])] });
    state().updateMarkup('a', { paths: [rect(0, 0, 0.005, 0.01)], properties: { value: 0.00005 } });
    state().updateMarkup('d', {
      paths: [rect(0, 0, 10, 10), rect(2, 2, 4, 4)],
      properties: { value: -84, deduction: true, holeIndices: [1] },
    });
    expect(page().map((m) => m.id)).toEqual(['d']);
    expect(actions()).toEqual(['deleteMarkup-auto', 'updateMarkup']);
    expect(invokeMock).toHaveBeenCalledWith('markup_delete', { pageId: 'doc:0', markupId: 'a' });
  });
});

describe('deleting', () => {
  it('only asks for confirmation before deleting a markup with sub-items', () => {
    const withSubItems = markup('m', { properties: { subItems: [{ id: 's1' }, { id: 's2' }] } });
    const { state, page, actions } = setup({ 'doc:0': [withSubItems] });
    state().deleteMarkup('m');
    expect(state().pendingDeleteMarkupId).toBe('m');
    state().setPendingDeleteMarkupId(null);
    expect(page()).toHaveLength(1);
    state().deleteMarkup('m');
    state().confirmDeleteMarkup();
    expect(page()).toEqual([]);
    expect(state().pendingDeleteMarkupId).toBeNull();
    expect(actions()).toEqual(['deleteMarkup']);
  });

  it('skips hidden markups of the selection and says how many', () => {
    const { state, page, services } = setup({
      'doc:0': [markup('a'), markup('b', { properties: { hidden: true } }), markup('c'), markup('keep')],
    });
    state().setSelectedMarkupIds(['a', 'b', 'c']);
    state().deleteSelection();
    expect(page().map((m) => m.id)).toEqual(['b', 'keep']);
    expect(services.notify.info).toHaveBeenCalledWith('1 hidden item skipped.');
    expect(state().selectedMarkupIds).toEqual([]);
    expect(commands()).toEqual(['markup_delete', 'markup_delete']);
  });

  it('drops a triangle that loses two vertices and keeps a triangle of a square that loses one', () => {
    const triangle = area('t', [[pt(0, 0), pt(10, 0), pt(0, 10)]], { value: 50 });
    const square = area('s', [rect(0, 0, 10, 10)], { value: 100 });
    const { state, page } = setup({ 'doc:0': [triangle, square] });
    state().setSelection(['t', 's'], { t: [0, 1], s: [2] });
    state().deleteSelection();
    expect(page().map((m) => m.id)).toEqual(['s']);
    expect(page()[0].paths).toEqual([[pt(0, 0), pt(10, 0), pt(0, 10)]]);
    expect(page()[0].properties.value).toBe(50);
  });

  it('keeps the holes of the shells that remain when a shape is deleted', () => {
    const twoShells = area('a', [rect(0, 0, 10, 10), rect(20, 0, 10, 10), rect(22, 2, 2, 2)], { holeIndices: [2] });
    const { state, page } = setup({ 'doc:0': [twoShells] });
    state().setSelection(['a'], {}, { a: [0] });
    state().deleteSelection();
    expect(page()[0].properties).toMatchObject({ holeIndices: [1], value: 96 });
  });

  it('deletes only selected points of a count and the whole count when none remain', () => {
    const count = (id: string, n: number): Markup => ({
      id,
      type: 'count',
      pageId: 'doc:0',
      paths: [Array.from({ length: n }, (_, i) => pt(i, i))],
      properties: { count: n },
    });
    const { state, page } = setup({ 'doc:0': [count('three', 3), count('one', 1)] });
    state().setSelection(['three', 'one'], { three: [1], one: [0] });
    state().deleteSelection();
    expect(page().map((m) => [m.id, m.properties.count])).toEqual([['three', 2]]);
  });
});

describe('moving', () => {
  const withHole = () => area('a', [rect(0, 0, 10, 10), rect(2, 2, 4, 4)], { holeIndices: [1], value: 84 });

  it('moves a whole area with its holes and mirrors it', () => {
    const { state, page } = setup({ 'doc:0': [withHole()] });
    state().setSelectedMarkupIds(['a']);
    state().moveSelection({ x: 5, y: 1 });
    expect(page()[0].paths).toEqual([rect(5, 1, 10, 10), rect(7, 3, 4, 4)]);
    expect(page()[0].properties.value).toBe(84);
    vi.advanceTimersByTime(150);
    expect(commands()).toEqual(['markup_update']);
  });

  it('re-measures an area when a selected vertex is nudged, its hole carried along by the moving shell', () => {
    const { state, page } = setup({ 'doc:0': [withHole()] });
    state().setSelection(['a'], { a: [2] });
    state().moveSelection({ x: 10, y: 0 });
    expect(page()[0].paths[0][2]).toEqual(pt(20, 10));
    expect(page()[0].paths[1]).toEqual(rect(12, 2, 4, 4));
    expect(page()[0].properties.value).toBe(134);
  });

  it('moves a hole that is a selected shape as a shape, and keeps one outside the moving shells', () => {
    const twoShells = area('a', [rect(0, 0, 10, 10), rect(2, 2, 2, 2), rect(20, 0, 10, 10), rect(22, 2, 2, 2)], { holeIndices: [1, 3] });
    const { state, page } = setup({ 'doc:0': [twoShells] });
    state().setSelection(['a'], { a: [0] }, { a: [0, 1] });
    state().moveSelection({ x: 1, y: 0 });
    expect(page()[0].paths).toEqual([[pt(1, 0), pt(10, 0), pt(10, 10), pt(0, 10)], [pt(3, 2), pt(4, 2), pt(4, 4), pt(2, 4)], rect(20, 0, 10, 10), rect(22, 2, 2, 2)]);
  });

  it('moves a box-selected area with its selected hole, so the cut-out stays inside', () => {
    const { state, page } = setup({ 'doc:0': [withHole()] });
    state().setSelection(['a'], {}, { a: [0, 1] });
    state().moveSelection({ x: 5, y: 1 });
    expect(page()[0].paths).toEqual([rect(5, 1, 10, 10), rect(7, 3, 4, 4)]);
  });

  it('leaves hidden and unselected markups where they are', () => {
    const { state, page } = setup({ 'doc:0': [markup('h', { properties: { hidden: true } }), markup('u')] });
    state().setSelectedMarkupIds(['h']);
    state().moveSelection({ x: 1, y: 1 });
    expect(page().map((m) => m.paths[0][0])).toEqual([pt(0, 0), pt(0, 0)]);
  });

  it('refuses to move a hole vertex out of its shell and removes a line that collapses', () => {
    const line = markup('l', { type: 'segment', paths: [[pt(0, 0), pt(10, 0)]] });
    const { state, page, actions } = setup({ 'doc:0': [withHole(), line] });
    state().moveVertex('a', 1, 0, { x: -5, y: 0 });
    expect(page()[0].paths[1][0]).toEqual(pt(2, 2));
    state().moveVertex('a', 1, 0, { x: -1, y: 0 });
    expect(page()[0].properties.value).toBe(82);
    state().moveVertex('l', 0, 1, { x: -10, y: 0 });
    expect(page().map((m) => m.id)).toEqual(['a']);
    expect(actions()).toEqual(['moveVertex', 'deleteMarkup-auto']);
  });

  it('sends no update of the dragged geometry after an undo right after the drag', async () => {
    const { state, page } = setup({ 'doc:0': [markup('m')] });
    state().setSelectedMarkupIds(['m']);
    state().startHistoryBatch();
    state().moveSelection({ x: 4, y: 0 });
    state().endHistoryBatch('moveSelectionBatch');
    await state().undo();
    vi.advanceTimersByTime(1000);
    expect(commands()).toEqual(['markup_bulk_load']);
    expect(page()[0].paths[0][0]).toEqual(pt(0, 0));
  });

  it('records a drag as one batch entry, and a drag back to the start as none', () => {
    const { state, actions } = setup({ 'doc:0': [markup('m')] });
    state().setSelectedMarkupIds(['m']);
    state().startHistoryBatch();
    for (let i = 0; i < 5; i++) state().moveSelection({ x: 1, y: 0 });
    state().endHistoryBatch('moveSelectionBatch');
    expect(actions()).toEqual(['moveSelectionBatch']);
    state().startHistoryBatch();
    state().moveSelection({ x: 3, y: 0 });
    state().moveSelection({ x: -3, y: 0 });
    state().endHistoryBatch('moveSelectionBatch');
    expect(actions()).toEqual(['moveSelectionBatch']);
  });
});

describe('copy and paste', () => {
  it('pastes each copy 20 units right and below the one before, so that repeated pastes never stack', () => {
    const { state, page, actions } = setup({ 'doc:0': [markup('m'), markup('other')] });
    state().setSelectedMarkupIds(['m']);
    state().copySelection();
    state().paste();
    state().paste();
    state().paste();
    const copies = page().slice(2);
    expect(copies.map((m) => m.paths[0][0])).toEqual([pt(20, 20), pt(40, 40), pt(60, 60)]);
    expect(new Set([...copies.map((m) => m.id), 'm']).size).toBe(4);
    expect(state().selectedMarkupIds).toEqual([copies[2].id]);
    expect(actions()).toEqual(['paste', 'paste', 'paste']);
    // a fresh copy starts again from what was copied
    state().setSelectedMarkupIds(['other']);
    state().copySelection();
    state().paste();
    expect(page().at(-1)!.paths[0][0]).toEqual(pt(20, 20));
  });

  it('is undone by removing the copies and re-sending all markups in one bulk load', async () => {
    const { state, page } = setup({ 'doc:0': [markup('m')] });
    state().setSelectedMarkupIds(['m']);
    state().copySelection();
    state().paste();
    invokeMock.mockClear();
    await state().undo();
    expect(page().map((m) => m.id)).toEqual(['m']);
    expect(invokeMock.mock.calls).toEqual([['markup_bulk_load', { markups: { 'doc:0': [expect.objectContaining({ id: 'm', pageId: 'doc:0' })] } }]]);
  });
});

describe('visibility and recording', () => {
  it('toggles hidden as an undo step and mirrors it', () => {
    const { state, page, actions } = setup({ 'doc:0': [markup('m')] });
    state().toggleMarkupVisibility('m');
    expect(page()[0].properties.hidden).toBe(true);
    vi.advanceTimersByTime(500);
    expect(actions()).toEqual(['toggleVisibility']);
    expect(invokeMock.mock.calls).toEqual([
      ['markup_update', expect.objectContaining({ markupId: 'm', markup: expect.objectContaining({ properties: { value: 10, hidden: true } }) })],
    ]);
  });

  it('continues recording a markup of the page with its tool and alone selected', () => {
    const { state } = setup({ 'doc:0': [markup('m', { type: 'area' })] });
    state().setSelection(['x'], { x: [1] });
    state().continueRecording('m');
    expect(state()).toMatchObject({
      activeTool: 'area',
      recordingMarkupId: 'm',
      selectedMarkupIds: ['m'],
      selectedPointIndices: {},
      toolSessionId: 1,
    });
    state().continueRecording('nowhere');
    expect(state().recordingMarkupId).toBe('m');
  });
});

describe('the page legend', () => {
  it('is added and removed as one undo step each, and undo and redo bring back each state', async () => {
    const { state, page, actions } = setup({ 'doc:0': [markup('line')] });
    const ids = () => page().map((m) => m.type);
    state().toggleLegend();
    state().toggleLegend();
    expect(ids()).toEqual(['linear']);
    expect(actions()).toEqual(['addMarkup', 'deleteMarkup']);
    await state().undo();
    expect(ids()).toEqual(['linear', 'legend']);
    expect(state().hasLegendForPage('doc:0')).toBe(true);
    await state().undo();
    expect(ids()).toEqual(['linear']);
    await state().redo();
    await state().redo();
    expect(ids()).toEqual(['linear']);
    expect(state().hasLegendForPage('doc:0')).toBe(false);
  });
});
