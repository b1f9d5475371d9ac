import { fakeCore } from '../../platform/coreTestKit';
import { markup, projectWith, pt, testStore } from '../../store/storeTestKit';
import type { AutoCountCandidate } from '../../store/autoCountSlice';
import { createToolHarness } from '../harness';
import { applyAcceptedCandidates } from './applyCandidates';
import { AutoCountScan, scanKey, type CoreCandidate } from './autoCountScan';
import { classifyScore, minScoreFor, reclassify, scorePercent } from './classify';
import { sampleTile } from './samplePreview';
import { sampleTilePath as tilePath } from '../../platform/pageAddresses';

const box = { x: 100, y: 100, width: 30, height: 30 };
const candidate = (id: string, score: number, over: Partial<AutoCountCandidate> = {}): AutoCountCandidate => ({
  id,
  pageId: 'doc:0',
  center: { x: 115, y: 115 },
  bbox: box,
  score,
  status: classifyScore(score, 0.78),
  ...over,
});

describe('score bands', () => {
  it.each([
    [0.78, 0.78, 'accepted'],
    [0.66, 0.78, 'low'],
    [0.6599, 0.78, 'rejected'],
    [0.33, 0.45, 'low'],
    [0.3299, 0.45, 'rejected'],
  ] as const)('%d at threshold %d is %s', (score, threshold, status) => {
    expect(classifyScore(score, threshold)).toBe(status);
  });

  it.each([
    [0.7752, 0.78, 77, 'low'],
    [0.7799999, 0.78, 77, 'low'],
    [0.29, 0.29, 29, 'accepted'],
    [0.57, 0.69, 57, 'low'],
    [0.999, 0.95, 99, 'accepted'],
  ] as const)('%d shows as %i%% in the band of that figure at threshold %d', (score, threshold, shown, status) => {
    expect(scorePercent(score)).toBe(shown);
    expect(classifyScore(score, threshold)).toBe(status);
    expect(classifyScore(shown / 100, threshold)).toBe(status);
  });

  it('asks the core for at least 0.45, 0.16 under the threshold', () => {
    expect([minScoreFor(0.78), minScoreFor(0.45)].map((n) => Math.round(n * 100))).toEqual([62, 45]);
  });

  it('reclassifies only what the user has not decided on', () => {
    const list = [candidate('a', 0.7), candidate('b', 0.7, { status: 'rejected', userModified: true }), candidate('c', 1, { manual: true, status: 'accepted' })];
    expect(reclassify(list, 0.6).map((c) => c.status)).toEqual(['accepted', 'rejected', 'accepted']);
    expect(reclassify(list, 0.95).map((c) => c.status)).toEqual(['rejected', 'rejected', 'accepted']);
  });
});

describe('the sample preview tile', () => {
  it('adds a margin of 0.15 of the smaller side, 2 to 12 points, inside the page', () => {
    // a 30 by 60 world-unit box is 10 by 20 points: margin 2
    expect(sampleTile([0, 0, 612, 792], { x: 300, y: 600, width: 30, height: 60 })).toMatchObject({ x: 98, y: 198, w: 14, h: 24 });
    // 300 by 300 points: margin 12, clipped at the page's top left
    const big = sampleTile([0, 0, 612, 792], { x: 0, y: 0, width: 900, height: 900 });
    expect(big).toMatchObject({ x: 0, y: 0, w: 312, h: 312, boxWidth: 110, boxHeight: 110 });
    expect(tilePath('d 1', 2, { x: 1, y: 2.5, w: 3, h: 4 })).toBe('/tile/d%201/2.png?zoom=3&x=1.00&y=2.50&w=3.00&h=4.00');
  });
});

describe('scans', () => {
  function setup() {
    const { store } = testStore();
    store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
    store.getState().startAutoCount();
    store.getState().setAutoCountRegion(box);
    const answers: ((found: CoreCandidate[]) => void)[] = [];
    const invoke = vi.fn((_cmd: string, _args: Record<string, unknown>) => new Promise((resolve) => answers.push(resolve as never)));
    const scan = new AutoCountScan({ state: store.getState, core: fakeCore(invoke), notifyError: vi.fn() });
    return { store, scan, invoke, answers };
  }
  const found = (score: number): CoreCandidate => ({ center: { x: 5, y: 5 }, bbox: { x: 0, y: 0, width: 10, height: 10 }, score });

  it('keys a scan by document, page and box', () => {
    expect(scanKey('doc:3', box)).toBe('doc:3:100:100:30:30');
    expect(scanKey('default', box)).toBeNull();
  });

  it('scans a page and box once, classifies at the threshold of its start, and drops a stale answer', async () => {
    const { store, scan, invoke, answers } = setup();
    scan.follow();
    scan.follow();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]).toEqual(['detect_count_candidates', { id: 'doc', pageIdx: 0, ...box, zoom: 3, minScore: expect.closeTo(0.62, 5) }]);
    answers[0]([found(0.9), found(0.7), found(0.5)]);
    await vi.waitFor(() => expect(scan.view).toEqual({ scanning: false, message: 'Found 3 candidates' }));
    expect(store.getState().autoCountCandidates.map((c) => [c.pageId, c.status])).toEqual([
      ['doc:0', 'accepted'],
      ['doc:0', 'low'],
      ['doc:0', 'rejected'],
    ]);

    // the page changes while the next scan runs: its answer is for a page no longer shown
    void scan.rescan();
    store.getState().setCurrentPageId('doc:1');
    answers[1]([found(0.9)]);
    await Promise.resolve();
    await Promise.resolve();
    expect(store.getState().autoCountCandidates).toEqual([]);
    scan.follow();
    expect(invoke.mock.calls[2][1]).toMatchObject({ pageIdx: 1, ...box });
  });

  it('scans the page shown when an answer is dropped for a page change, and again on going back', async () => {
    const { store, scan, invoke, answers } = setup();
    scan.follow();
    answers[0]([found(0.9)]);
    await vi.waitFor(() => expect(scan.view.scanning).toBe(false));

    void scan.rescan();
    store.getState().setCurrentPageId('doc:1');
    answers[1]([found(0.9), found(0.9)]);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(3));
    expect(invoke.mock.calls[2][1]).toMatchObject({ pageIdx: 1, ...box });
    expect(scan.view).toEqual({ scanning: true, message: 'Rendering and matching current page...' });
    answers[2]([found(0.9)]);
    await vi.waitFor(() => expect(scan.view).toEqual({ scanning: false, message: 'Found 1 candidate' }));
    expect(store.getState().autoCountCandidates.map((c) => c.pageId)).toEqual(['doc:1']);

    store.getState().setCurrentPageId('doc:0');
    scan.follow();
    expect(invoke).toHaveBeenCalledTimes(4);
    expect(invoke.mock.calls[3][1]).toMatchObject({ pageIdx: 0 });
  });

  it('drops the answer of a scan cancelled by closing', async () => {
    const { store, scan, answers } = setup();
    void scan.scan();
    scan.reset();
    answers[0]([found(0.9)]);
    await Promise.resolve();
    await Promise.resolve();
    expect(store.getState().autoCountCandidates).toEqual([]);
  });
});

describe('reviewing and applying', () => {
  function reviewing(markups = {}) {
    const { store } = testStore();
    store.setState({ currentProject: projectWith(markups), currentPageId: 'doc:0' });
    return { store, state: store.getState };
  }
  const notices = () => ({ success: vi.fn(), info: vi.fn(), error: vi.fn() });

  it('frames the sample, then toggles the box added last under a press, or adds one the size of the sample', () => {
    const { store, state } = reviewing();
    state().startAutoCount();
    const h = createToolHarness(store);
    h.drag(pt(100, 100), pt(130, 130));
    expect(state().autoCountRegion).toEqual(box);
    state().setAutoCountCandidates([candidate('under', 0.9), candidate('over', 0.9)]);
    h.click(pt(110, 110));
    expect(state().autoCountCandidates.map((c) => [c.id, c.status, c.userModified])).toEqual([
      ['under', 'accepted', undefined],
      ['over', 'rejected', true],
    ]);
    h.click(pt(500, 400));
    expect(state().autoCountCandidates[2]).toMatchObject({
      center: { x: 500, y: 400 },
      bbox: { x: 485, y: 385, width: 30, height: 30 },
      manual: true,
      status: 'accepted',
      score: 1,
    });
  });

  it('merges the accepted points into the target count as one path, in one undo step', () => {
    const target = markup('t', { type: 'count', paths: [[pt(1, 1)], [pt(2, 2)]], properties: { count: 2 } });
    const { state } = reviewing({ 'doc:0': [target] });
    state().startAutoCount('t');
    state().setAutoCountCandidates([
      candidate('a', 0.9, { center: { x: 7, y: 7 } }),
      candidate('b', 0.5),
      candidate('c', 0.9, { center: { x: 8, y: 8 } }),
      candidate('elsewhere', 0.9, { pageId: 'doc:1' }),
    ]);
    const n = notices();
    expect(applyAcceptedCandidates(state(), n)).toBe(true);
    const [merged] = state().currentProject!.markups['doc:0'];
    expect(merged.paths).toEqual([[pt(1, 1), pt(2, 2), pt(7, 7), pt(8, 8)]]);
    expect(merged.properties.count).toBe(4);
    expect(n.success).toHaveBeenCalledWith('Added 2 counts');
    expect(state().selectedMarkupIds).toEqual(['t']);
    void state().undo();
    expect(state().currentProject!.markups['doc:0'][0].paths).toEqual([[pt(1, 1)], [pt(2, 2)]]);
  });

  it('records a new count when the target is on another page, and applies nothing without accepted points', () => {
    const other = markup('t', { type: 'count', pageId: 'doc:1', paths: [[pt(1, 1)]] });
    const { state } = reviewing({ 'doc:1': [other] });
    state().startAutoCount('t');
    const n = notices();
    state().setAutoCountCandidates([candidate('low', 0.7)]);
    expect(applyAcceptedCandidates(state(), n)).toBe(false);
    expect(n.info).toHaveBeenCalledWith('No accepted Auto Count matches to apply');
    state().setAutoCountCandidates([candidate('a', 0.9)]);
    expect(applyAcceptedCandidates(state(), n)).toBe(true);
    const [added] = state().currentProject!.markups['doc:0'];
    expect(added).toMatchObject({ type: 'count', paths: [[{ x: 115, y: 115 }]] });
    expect(n.success).toHaveBeenCalledWith('Recorded 1 count');
  });
});
