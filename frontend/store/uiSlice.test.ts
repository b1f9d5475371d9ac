import { fakeCore } from '../platform/coreTestKit';
import type { Send } from '../platform/coreCommands';
import type { PageMetadata } from '../project/projectTypes';
import { PREFERENCES_KEY } from './preferences';
import { markup, projectWith, pt, testStore } from './storeTestKit';

const invokeMock = vi.fn<Send>(async () => true);
const core = fakeCore(invokeMock);

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, value);
  removeItem = (key: string) => void this.items.delete(key);
}

function withPage(pageId: string | null = 'doc:0', scale = false) {
  const kit = testStore({ core });
  const pageMetadata: Record<string, PageMetadata> = scale
    ? { 'doc:0': { scale: { id: 's', name: '1/4"', category: 'arch', pixelsPerFoot: 54, displayUnit: 'ft' } } }
    : {};
  kit.store.setState({ currentProject: projectWith({}, { pageMetadata }), currentPageId: pageId });
  return { ...kit, state: kit.store.getState };
}

describe('tools', () => {
  it('asks for a page scale before a measuring tool, and keeps the tool in use', () => {
    const { state } = withPage();
    state().setActiveTool('note');
    state().setActiveTool('area');
    expect(state()).toMatchObject({ activeTool: 'note', showScaleRequiredWarning: true });
  });

  it('treats a stored scale without a usable pixels-per-foot as no scale', () => {
    const kit = testStore({ core });
    const broken = { scale: { id: 's', name: 'broken', category: 'custom', pixelsPerFoot: 0, displayUnit: 'ft' } };
    kit.store.setState({ currentProject: projectWith({}, { pageMetadata: { 'doc:0': broken } }), currentPageId: 'doc:0' });
    kit.store.getState().setActiveTool('linear');
    expect(kit.store.getState()).toMatchObject({ showScaleRequiredWarning: true });
    expect(kit.store.getState().activeTool).not.toBe('linear');
  });

  it('activates a tool on a page with a scale and remembers the last tool other than select', () => {
    const { state } = withPage('doc:0', true);
    state().startAutoCount('target');
    state().setRecordingMarkupId('r');
    state().setActiveTool('area');
    state().setActiveTool('select');
    expect(state()).toMatchObject({
      activeTool: 'select',
      lastActiveTool: 'area',
      recordingMarkupId: null,
      isAutoCountActive: false,
      autoCountTargetMarkupId: null,
    });
  });
});

describe('modes', () => {
  it('ends automatic counting when batch renaming starts, and renaming when counting starts', () => {
    const { state } = withPage();
    state().startAutoCount('t');
    state().setAutoCountThreshold(0.5);
    state().setIsBatchRenameActive(true);
    expect(state()).toMatchObject({ isBatchRenameActive: true, isAutoCountActive: false, autoCountThreshold: 0.5 });
    state().setBatchRenameRegion({ x: 0, y: 0, width: 5, height: 5 });
    state().startAutoCount();
    expect(state()).toMatchObject({
      isBatchRenameActive: false,
      batchRenameRegion: null,
      isAutoCountActive: true,
      autoCountTargetMarkupId: null,
      autoCountThreshold: 0.78,
    });
  });

  it('clears the sample box and candidates only when the page really changes', () => {
    const { state } = withPage();
    state().setAutoCountRegion({ x: 1, y: 1, width: 9, height: 9 });
    state().setCurrentPageId('doc:0');
    expect(state().autoCountRegion).not.toBeNull();
    state().setCurrentPageId('doc:1');
    expect(state()).toMatchObject({ currentPageId: 'doc:1', autoCountRegion: null, autoCountCandidates: [] });
  });

  it('keeps the sample box across a page change while the automatic count is open, for a scan of the new page', () => {
    const { state } = withPage();
    state().startAutoCount();
    const box = { x: 1, y: 1, width: 9, height: 9 };
    state().setAutoCountRegion(box);
    state().setAutoCountCandidates([{ id: 'c', pageId: 'doc:0', center: { x: 5, y: 5 }, bbox: box, score: 0.9, status: 'accepted' }]);
    state().setCurrentPageId('doc:1');
    expect(state()).toMatchObject({ autoCountRegion: box, autoCountCandidates: [] });
  });

  it('places a legend on the page with the legend defaults and removes it on the next toggle', () => {
    const { state } = withPage();
    state().toggleLegend();
    const [legend] = state().currentProject!.markups['doc:0'];
    expect(legend).toMatchObject({
      type: 'legend',
      pageId: 'doc:0',
      paths: [[pt(50, 50), pt(350, 50), pt(350, 450), pt(50, 450)]],
      properties: { title: 'Legend', color: '#000000', backgroundColor: '#ffff00', alpha: 0.9, hidden: false },
    });
    expect(state().hasLegendForPage('doc:0')).toBe(true);
    state().toggleLegend();
    expect(state().hasLegendForPage('doc:0')).toBe(false);
    expect(invokeMock.mock.calls.map(([cmd]) => cmd).slice(-2)).toEqual(['markup_add', 'markup_delete']);
  });

  it('does nothing to the legend without a current page', () => {
    const { state } = withPage(null);
    state().toggleLegend();
    expect(state().currentProject!.markups).toEqual({});
  });
});

describe('compare', () => {
  it('starts on the first visible page other than the current one and takes over the canvas', () => {
    const { store, state } = withPage('doc:0', true);
    store.setState({
      currentProject: { ...state().currentProject!, pdfs: [{ ...state().currentProject!.pdfs[0], deletedPageIndices: [1] }] },
    });
    state().setActiveTool('area');
    state().startCompare();
    expect(state().compare).toMatchObject({ active: true, targetPageId: 'doc:2', alignmentMode: 'page' });
    expect(state().activeTool).toBe('select');
  });

  it('solves the alignment from three point pairs and switches to drag', () => {
    const { state } = withPage();
    state().setCompareAlignmentMode('points');
    // The overlay is the base shifted by (10, 5) and scaled by 2.
    const base = [pt(0, 0), pt(100, 0), pt(0, 50)];
    for (const b of base) {
      state().recordCompareAlignmentPoint(b);
      state().recordCompareAlignmentPoint(pt(b.x / 2 - 5, b.y / 2 - 2.5));
    }
    const { transform, alignmentMode, pendingPoint } = state().compare;
    expect(alignmentMode).toBe('drag');
    expect(pendingPoint).toBeNull();
    for (const [key, value] of Object.entries({ a: 2, b: 0, c: 0, d: 2, tx: 10, ty: 5 })) {
      expect(transform[key as keyof typeof transform]).toBeCloseTo(value, 9);
    }
  });

  it('keeps the old transform and stops waiting for points when the overlay points are collinear', () => {
    const { state } = withPage();
    state().setCompareAlignmentMode('points');
    state().nudgeCompare(pt(3, 4));
    for (const i of [0, 1, 2]) {
      state().recordCompareAlignmentPoint(pt(i, i * 7));
      state().recordCompareAlignmentPoint(pt(i, i));
    }
    expect(state().compare).toMatchObject({ alignmentMode: 'points', pendingPoint: null });
    expect(state().compare.transform).toMatchObject({ a: 1, d: 1, tx: 3, ty: 4 });
  });

  it('clamps the opacity to 0.2 .. 1', () => {
    const { state } = withPage();
    state().setCompareOpacity(0.05);
    expect(state().compare.opacity).toBe(0.2);
    state().setCompareOpacity(3);
    expect(state().compare.opacity).toBe(1);
  });
});

describe('preferences', () => {
  it('keeps stored false values and writes every change at once', () => {
    const storage = new MemoryStorage();
    storage.setItem(PREFERENCES_KEY, JSON.stringify({ snapEnabled: false, measurementSystem: 'metric', companyInfo: { a: 1 } }));
    const { store } = testStore({ core, storage });
    expect(store.getState().preferences).toEqual({
      measurementSystem: 'metric',
      pageViewMode: 'list',
      thumbnailSize: 100,
      showHelpGuideOnStartup: true,
      snapEnabled: false,
      pdfMonochrome: false,
    });
    expect(store.getState().toolDefaults.area.unit).toBe('m²');
    store.getState().toggleSnapEnabled();
    expect(JSON.parse(storage.getItem(PREFERENCES_KEY)!).snapEnabled).toBe(true);
  });

  it('moves the tool units with the measurement system but not the ruler', () => {
    const { store } = testStore({ core, storage: new MemoryStorage() });
    store.getState().updateToolDefault('ruler', { unit: 'in' });
    store.getState().setMeasurementSystem('metric');
    const { segment, linear, area, ruler } = store.getState().toolDefaults;
    expect([segment.unit, linear.unit, area.unit, ruler.unit]).toEqual(['m', 'm', 'm²', 'in']);
  });

  it('falls back to the defaults when the stored preferences are unreadable', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = new MemoryStorage();
    storage.setItem(PREFERENCES_KEY, '{');
    expect(testStore({ core, storage }).store.getState().preferences.measurementSystem).toBe('imperial');
    expect(error).toHaveBeenCalledWith('Failed to load preferences', expect.any(SyntaxError));
    error.mockRestore();
  });
});

it('keeps the markups of the selection helpers out of the history', () => {
  const { state, services } = withPage();
  state().addMarkup(markup('m'));
  state().setSelectedMarkupIds(['m']);
  state().setSidebarView('estimates');
  expect(services.history.past.map((e) => e.actionType)).toEqual(['addMarkup']);
  expect(state().selectionRev).toBe(1);
});
