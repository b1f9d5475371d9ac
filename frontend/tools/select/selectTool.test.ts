import { fakeCore } from '../../platform/coreTestKit';
import type { Send } from '../../platform/coreCommands';
import type { Markup } from '../../model/markup';
import { markup, projectWith, pt, rect, testStore } from '../../store/storeTestKit';
import { createToolHarness } from '../harness';

const invokeMock = vi.fn<Send>(async () => []);
const core = fakeCore(invokeMock);

const area = (id: string, paths: Markup['paths'], holeIndices: number[] = []): Markup => markup(id, { type: 'area', paths, properties: { holeIndices, value: 0 } });

function setup(markups: Markup[]) {
  const kit = testStore({ core });
  kit.store.setState({ currentProject: projectWith({ 'doc:0': markups }), currentPageId: 'doc:0', activeTool: 'select' });
  const h = createToolHarness(kit.store, { core });
  const state = kit.store.getState;
  const page = () => state().currentProject!.markups['doc:0'];
  const byId = (id: string) => page().find((m) => m.id === id)!;
  const selection = () => ({ ids: state().selectedMarkupIds, points: state().selectedPointIndices, shapes: state().selectedShapeIndices });
  return { ...kit, h, state, page, byId, selection };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue([]);
});

describe('clicking and Shift+clicking', () => {
  const a = () => markup('a', { paths: [[pt(0, 0), pt(100, 0)]] });
  const b = () => markup('b', { paths: [[pt(0, 50), pt(100, 50)]] });

  it('selects on a click, adds and keeps with Shift, clears on empty canvas even after a jitter', () => {
    const { h, selection } = setup([a(), b()]);
    h.click(pt(50, 1));
    expect(selection().ids).toEqual(['a']);
    h.click(pt(50, 51), { shiftKey: true });
    expect(selection().ids).toEqual(['a', 'b']);
    h.click(pt(50, 0), { shiftKey: true });
    expect(selection().ids).toEqual(['a', 'b']);

    h.pointerDown(pt(300, 300));
    h.pointerMove(pt(303, 302));
    expect(h.tools.currentPreview).toBeNull();
    h.pointerUp(pt(304, 302));
    expect(selection().ids).toEqual([]);
    expect(invokeMock).not.toHaveBeenCalled();
  });

  it('toggles a count point with Shift and selects a hit shell alone without it', () => {
    const count = markup('c', { type: 'count', paths: [[pt(0, 0), pt(100, 0)]], properties: { symbolSize: 10 } });
    const shells = area('s', [rect(0, 100, 50, 50), rect(100, 100, 50, 50)]);
    const { h, selection } = setup([count, shells]);
    h.click(pt(125, 125));
    expect(selection()).toEqual({ ids: ['s'], points: {}, shapes: { s: [1] } });
    h.click(pt(100, 2), { shiftKey: true });
    h.click(pt(0, 2), { shiftKey: true });
    h.click(pt(100, 2), { shiftKey: true });
    expect(selection()).toEqual({ ids: ['s', 'c'], points: { c: [0] }, shapes: { s: [1] } });
  });
});

describe('moving the selection', () => {
  const lines = () => [
    markup('a', { paths: [[pt(0, 0), pt(100, 0)]] }),
    markup('b', { paths: [[pt(0, 50), pt(100, 50)]] }),
    markup('c', { paths: [[pt(0, 90), pt(100, 90)]] }),
  ];

  it('moves two selected markups as one undo step, previewing them without a commit', () => {
    const { h, state, byId, services } = setup(lines());
    state().setSelectedMarkupIds(['a', 'b']);
    h.pointerDown(pt(50, 0));
    h.pointerMove(pt(60, 5));
    const preview = h.tools.currentPreview;
    expect(preview?.kind === 'markupEdit' && preview.markups.map((m) => [m.markup.id, m.paths[0].points[0], m.paths[0].displaced])).toEqual([
      ['a', pt(10, 5), true],
      ['b', pt(10, 55), true],
    ]);
    expect(h.tools.currentCursor).toBe('move');
    expect(byId('a').paths[0][0]).toEqual(pt(0, 0));
    h.pointerUp(pt(70, 10));
    expect([byId('a').paths[0][0], byId('b').paths[0][0], byId('c').paths[0][0]]).toEqual([pt(20, 10), pt(20, 60), pt(0, 90)]);
    expect(services.history.past.map((e) => e.actionType)).toEqual(['moveSelectionBatch']);
    expect(h.tools.currentPreview).toBeNull();
    expect(h.tools.currentCursor).toBeNull();
    state().undo();
    expect([byId('a').paths[0][0], byId('b').paths[0][0]]).toEqual([pt(0, 0), pt(0, 50)]);
  });

  it('takes back only the drag in progress on Ctrl+Z, leaving the earlier steps and ignoring the release', () => {
    const { h, state, byId, services } = setup(lines());
    state().updateMarkup('c', { properties: { name: 'Renamed' } });
    state().setSelectedMarkupIds(['a']);
    h.pointerDown(pt(50, 0));
    h.pointerMove(pt(60, 5));
    h.key('z', { ctrlKey: true });
    expect(h.tools.currentPreview).toBeNull();
    h.pointerUp(pt(70, 10));
    expect(byId('a').paths[0][0]).toEqual(pt(0, 0));
    expect(byId('c').properties.name).toBe('Renamed');
    expect(services.history.past.map((e) => e.actionType)).toEqual(['updateMarkup']);
  });

  it('moves only a pressed markup that was not selected, and records nothing for a drag back to its start', () => {
    const { h, state, byId, services, selection } = setup(lines());
    state().setSelectedMarkupIds(['a', 'b']);
    h.drag(pt(50, 90), pt(55, 95));
    expect(selection().ids).toEqual(['c']);
    expect([byId('a').paths[0][0], byId('c').paths[0][0]]).toEqual([pt(0, 0), pt(5, 95)]);

    const recorded = services.history.past.length;
    h.pointerDown(pt(50, 95));
    h.pointerMove(pt(80, 120));
    h.pointerUp(pt(50, 95));
    expect(services.history.past.length).toBe(recorded);
    expect(byId('c').paths[0][0]).toEqual(pt(5, 95));
  });
});

describe('dragging a vertex', () => {
  const withHole = () => area('a', [rect(0, 0, 100, 100), rect(20, 20, 20, 20)], [1]);

  it('drags a shell vertex with the area tool active, then leaves the select tool active', () => {
    const { h, state, byId, services, selection } = setup([withHole()]);
    state().setSelectedMarkupIds(['a']);
    state().updateToolDefault('area', {});
    h.store.setState({ activeTool: 'area' });
    h.pointerDown(pt(102, 98));
    expect(selection()).toEqual({ ids: ['a'], points: { a: [2] }, shapes: {} });
    expect(h.tools.currentCursor).toBe('crosshair');
    h.pointerMove(pt(120, 100));
    const preview = h.tools.currentPreview;
    expect(preview?.kind === 'markupEdit' && preview.markups[0].paths.map((p) => p.displaced)).toEqual([true, false]);
    h.pointerUp(pt(150, 110));
    expect(byId('a').paths[0][2]).toEqual(pt(148, 112));
    expect(byId('a').paths[1]).toEqual(rect(20, 20, 20, 20));
    expect(byId('a').properties.value).toBeGreaterThan(9600);
    expect(state().activeTool).toBe('select');
    expect(services.history.past.map((e) => e.actionType)).toEqual(['moveVertexBatch']);
  });

  it('moves a hole vertex inside its shell but not out of it', () => {
    const { h, state, byId, services } = setup([withHole()]);
    state().setSelectedMarkupIds(['a']);
    h.drag(pt(40, 40), pt(50, 45));
    expect(byId('a').paths[1][2]).toEqual(pt(50, 45));
    state().setSelectedMarkupIds(['a']);
    h.drag(pt(50, 45), pt(150, 45));
    expect(byId('a').paths[1][2]).toEqual(pt(50, 45));
    expect(services.history.past.map((e) => e.actionType)).toEqual(['moveVertexBatch']);
  });
});

describe('box selection', () => {
  it('selects only the touched shell of a two-shell area, and only the boxed count points added to those selected', async () => {
    const shells = area('s', [rect(0, 0, 50, 50), rect(100, 0, 50, 50)]);
    const count = markup('c', { type: 'count', paths: [[pt(0, 200), pt(100, 200), pt(200, 200), pt(300, 200)]], properties: { symbolSize: 10 } });
    const { h, state, selection } = setup([shells, count]);
    state().setSelection(['c'], { c: [3] });
    h.drag(pt(170, 60), pt(145, 45));
    await flush();
    expect(invokeMock).toHaveBeenCalledWith('get_visible_markups', { pageId: 'doc:0', minX: 145, minY: 45, maxX: 170, maxY: 60 });
    expect(selection()).toEqual({ ids: ['s'], points: {}, shapes: { s: [1] } });

    state().setSelection(['c'], { c: [3] });
    // the symbol of the point at 100 reaches 95 and touches the box
    h.drag(pt(-10, 190), pt(96, 210));
    await flush();
    expect(selection()).toEqual({ ids: ['c'], points: { c: [3, 0, 1] }, shapes: {} });
  });

  it('admits only the candidates the index names, and everything when the query fails', async () => {
    const { h, selection } = setup([markup('a', { paths: [[pt(0, 0), pt(10, 0)]] }), markup('b', { paths: [[pt(0, 5), pt(10, 5)]] })]);
    invokeMock.mockResolvedValueOnce([{ id: 'b' }]);
    h.drag(pt(-5, -5), pt(20, 20));
    await flush();
    expect(selection().ids).toEqual(['b']);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    invokeMock.mockRejectedValueOnce('index down');
    h.drag(pt(-5, -5), pt(20, 20));
    await flush();
    expect(selection().ids).toEqual(['a', 'b']);
    expect(warn).toHaveBeenCalledWith('[BoxSelect] R-Tree viewport query failed, falling back to full scan:', 'index down');
    warn.mockRestore();
  });

  it('drops a late answer when a newer press came meanwhile', async () => {
    const { h, selection } = setup([markup('a', { paths: [[pt(0, 0), pt(10, 0)]] }), markup('b', { paths: [[pt(0, 100), pt(10, 100)]] })]);
    let answer: (ids: unknown) => void = () => {};
    invokeMock.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    h.drag(pt(-5, -5), pt(20, 20));
    h.click(pt(5, 100));
    answer([]);
    await flush();
    expect(selection().ids).toEqual(['b']);
  });
});

describe('resizing by the box handles', () => {
  const measured = (id: string, y: number) => markup(id, { type: 'linear', paths: [[pt(0, y), pt(10, y)]], properties: { value: 10, name: id } });

  it('stops a legend at 160 by 94 with three rows at font 12 and its title, with one update on release', () => {
    const legend = markup('lg', { type: 'legend', paths: [rect(100, 100, 300, 200)], properties: { fontSize: 12 } });
    const { h, state, byId, services } = setup([measured('r1', 0), measured('r2', 5), measured('r3', 10), legend]);
    state().setSelectedMarkupIds(['lg']);
    h.pointerDown(pt(400, 300));
    expect(h.tools.currentCursor).toBe('nwse-resize');
    h.pointerMove(pt(300, 250));
    h.pointerMove(pt(0, 0));
    expect(h.tools.currentPreview).toMatchObject({ kind: 'resizeBox', box: { x: 100, y: 100, w: 160, h: 94 } });
    h.pointerUp(pt(0, 0));
    expect(byId('lg').paths).toEqual([rect(100, 100, 160, 94)]);
    expect(services.history.past.map((e) => e.actionType)).toEqual(['updateMarkup']);
  });

  it('moves the top-left corner of a highlight and keeps it at least 10 wide', () => {
    const hl = markup('hl', { type: 'highlight', paths: [rect(0, 0, 100, 50)] });
    const { h, state, byId } = setup([hl]);
    state().setSelectedMarkupIds(['hl']);
    h.drag(pt(0, 0), pt(95, 10), 1);
    expect(byId('hl').paths).toEqual([rect(95, 10, 10, 40)]);
  });
});

describe('hovering a selected vertex', () => {
  it('marks the vertex within 10 screen px with a crosshair and drops the mark beyond', () => {
    const { h, state } = setup([markup('a', { paths: [[pt(0, 0), pt(100, 0)]] })]);
    state().setSelectedMarkupIds(['a']);
    h.pointerMove(pt(108, 0));
    expect(h.tools.currentPreview).toEqual({ kind: 'hoverVertex', at: pt(100, 0) });
    expect(h.tools.currentCursor).toBe('crosshair');
    h.pointerMove(pt(112, 0));
    expect(h.tools.currentPreview).toBeNull();
    expect(h.tools.currentCursor).toBeNull();
  });

  it('drops the mark and its crosshair when the pointer leaves the canvas', () => {
    const { h, state } = setup([markup('a', { paths: [[pt(0, 0), pt(100, 0)]] })]);
    state().setSelectedMarkupIds(['a']);
    h.pointerMove(pt(104, 0));
    expect(h.tools.currentPreview).toEqual({ kind: 'hoverVertex', at: pt(100, 0) });
    h.tools.pointerLeave();
    expect(h.tools.currentPreview).toBeNull();
    expect(h.tools.currentCursor).toBeNull();
  });
});
