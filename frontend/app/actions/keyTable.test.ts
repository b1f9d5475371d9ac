// The main window's key table, typed through the dispatcher into a store.
import { markup, projectWith, pt, testStore } from '../../store/storeTestKit';
import { createToolHarness } from '../../tools/harness';

const scale = { id: 's', name: '1/4"', category: 'arch', pixelsPerFoot: 54, displayUnit: 'ft' };

function setup(scaled = true) {
  const { store } = testStore();
  store.setState({
    currentProject: projectWith(
      { 'doc:0': [markup('a', { paths: [[pt(0, 0), pt(10, 0)]] }), markup('b', { paths: [[pt(0, 20), pt(10, 20)]] })] },
      {
        pdfs: [{ id: 'doc', name: 'plan.pdf', pageCount: 5, url: '', fileSize: 0, path: '/plan.pdf', deletedPageIndices: [2] }],
        pageMetadata: scaled ? { 'doc:0': { scale } } : {},
      },
    ),
    currentPageId: 'doc:0',
  });
  const h = createToolHarness(store);
  return { h, state: store.getState };
}

describe('tool keys', () => {
  it('asks for a scale before 1 activates the area tool, and switches with the scale set', () => {
    const unscaled = setup(false);
    unscaled.h.key('5');
    unscaled.h.key('1');
    expect(unscaled.state()).toMatchObject({ activeTool: 'note', showScaleRequiredWarning: true });
    const { h, state } = setup();
    for (const [key, tool] of [
      ['1', 'area'],
      ['2', 'linear'],
      ['3', 'segment'],
      ['4', 'count'],
      ['5', 'note'],
      ['v', 'select'],
    ]) {
      h.key(key);
      expect([key, state().activeTool]).toEqual([key, tool]);
    }
  });

  it('R goes back to the last tool from select, and to select from any other', () => {
    const { h, state } = setup();
    h.key('2');
    h.key('r');
    expect(state().activeTool).toBe('select');
    h.key('r');
    expect(state().activeTool).toBe('linear');
  });

  it('S toggles snapping and M the monochrome page, once per press', () => {
    const { h, state } = setup();
    h.key('s');
    h.key('s', { repeat: true });
    h.key('m');
    h.key('m', { altKey: true });
    expect(state().preferences).toMatchObject({ snapEnabled: false, pdfMonochrome: true });
  });
});

describe('Escape and C', () => {
  it('clears the selection first, then switches to select; C does both at once; both end the scale highlight', () => {
    const { h, state } = setup();
    h.key('2');
    state().setSelectedMarkupIds(['a']);
    state().setHighlightScaleSelector(true);
    h.key('Escape');
    expect(state()).toMatchObject({ selectedMarkupIds: [], activeTool: 'linear', highlightScaleSelector: false });
    h.key('Escape');
    expect(state().activeTool).toBe('select');

    h.key('2');
    state().setSelectedMarkupIds(['a']);
    h.key('c');
    expect(state()).toMatchObject({ selectedMarkupIds: [], activeTool: 'select' });
  });

  it('ends a cut-out and nothing more, except that C also leaves for select', () => {
    const { h, state } = setup();
    state().startCutout('a');
    h.key('Escape');
    expect(state()).toMatchObject({ isCuttingOut: false, selectedMarkupIds: ['a'], activeTool: 'area' });
    state().startCutout('a');
    h.key('c');
    expect(state()).toMatchObject({ isCuttingOut: false, selectedMarkupIds: [], activeTool: 'select' });
  });
});

describe('editing keys', () => {
  it('nudges by 1, by 10 with Shift, once per held arrow, and deletes', () => {
    const { h, state } = setup();
    state().setSelectedMarkupIds(['a']);
    h.key('ArrowRight');
    h.key('ArrowRight', { repeat: true });
    h.key('ArrowDown', { shiftKey: true });
    expect(state().currentProject!.markups['doc:0'][0].paths[0][0]).toEqual(pt(1, 10));
    h.key('Delete');
    expect(state().currentProject!.markups['doc:0'].map((m) => m.id)).toEqual(['b']);
    expect(state().selectedMarkupIds).toEqual([]);
  });

  it('Ctrl+C keeps the selection; Ctrl+V pastes, selects the copies and switches to select; Ctrl+Z and Ctrl+Shift+Z', () => {
    const { h, state } = setup();
    h.key('2');
    state().setSelectedMarkupIds(['b']);
    h.key('c', { ctrlKey: true });
    expect(state().selectedMarkupIds).toEqual(['b']);
    h.key('v', { ctrlKey: true });
    const copy = state().currentProject!.markups['doc:0'][2];
    expect(copy.paths[0][0]).toEqual(pt(20, 40));
    expect(state()).toMatchObject({ selectedMarkupIds: [copy.id], activeTool: 'select' });
    h.key('z', { ctrlKey: true });
    expect(state().currentProject!.markups['doc:0']).toHaveLength(2);
    h.key('z', { metaKey: true, shiftKey: true });
    expect(state().currentProject!.markups['doc:0']).toHaveLength(3);
  });
});

describe('page keys', () => {
  it('PageDown and PageUp skip deleted pages and stop at the ends', () => {
    const { h, state } = setup();
    const pages: (string | null)[] = [];
    for (const key of ['PageUp', 'PageDown', 'PageDown', 'PageDown', 'PageDown', 'PageUp']) {
      h.key(key);
      pages.push(state().currentPageId);
    }
    expect(pages).toEqual(['doc:0', 'doc:1', 'doc:3', 'doc:4', 'doc:4', 'doc:3']);
  });
});
