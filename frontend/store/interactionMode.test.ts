import { markup, projectWith, testStore } from './storeTestKit';
import type { ModeKind } from './interactionMode';
import type { AppState } from './storeTypes';

type Modal = Exclude<ModeKind, 'none'>;

const enter: Record<Modal, (s: AppState) => void> = {
  calibrating: (s) => s.setIsCalibrating(true),
  batchRename: (s) => s.setIsBatchRenameActive(true),
  autoCount: (s) => s.startAutoCount('target'),
  compare: (s) => s.startCompare(),
  cutout: (s) => s.startCutout('area'),
  recording: (s) => s.continueRecording('line'),
};

/** Which modes the views see as on. */
function modesOn(s: AppState): Modal[] {
  const on: [Modal, boolean][] = [
    ['calibrating', s.isCalibrating],
    ['batchRename', s.isBatchRenameActive],
    ['autoCount', s.isAutoCountActive],
    ['compare', s.compare.active],
    ['cutout', s.isCuttingOut],
    ['recording', s.recordingMarkupId !== null],
  ];
  return on.filter(([, flag]) => flag).map(([kind]) => kind);
}

function setup() {
  const { store } = testStore();
  store.setState({
    currentProject: projectWith({ 'doc:0': [markup('area', { type: 'area' }), markup('line')] }),
    currentPageId: 'doc:0',
  });
  return store.getState;
}

const kinds = Object.keys(enter) as Modal[];
const pairs = kinds.flatMap((first) => kinds.filter((k) => k !== first).map((second) => [first, second] as const));

describe('one interaction mode at a time', () => {
  it.each(pairs)('entering %s and then %s leaves only the second on', (first, second) => {
    const state = setup();
    enter[first](state());
    expect(modesOn(state())).toEqual([first]);
    enter[second](state());
    expect(modesOn(state())).toEqual([second]);
    expect(state().interactionMode.kind).toBe(second);
  });

  it('ends calibration when comparison starts, so a press is no longer a calibration point', () => {
    const state = setup();
    state().setIsCalibrating(true);
    state().startCompare();
    expect(state()).toMatchObject({ isCalibrating: false, activeTool: 'select', compare: { active: true, targetPageId: 'doc:1' } });
  });

  it('clears what the ended mode kept', () => {
    const state = setup();
    state().startAutoCount('target');
    state().setAutoCountRegion({ x: 0, y: 0, width: 4, height: 4 });
    state().addAutoCountCandidate({ id: 'c', pageId: 'doc:0', center: { x: 2, y: 2 }, bbox: { x: 0, y: 0, width: 4, height: 4 }, score: 0.9, status: 'accepted' });
    state().setIsBatchRenameActive(true);
    expect(state()).toMatchObject({ autoCountRegion: null, autoCountCandidates: [], autoCountTargetMarkupId: null });

    state().setBatchRenameRegion({ x: 1, y: 1, width: 2, height: 2 });
    state().startCompare();
    expect(state().batchRenameRegion).toBeNull();

    state().setCompareAlignmentMode('points');
    state().recordCompareAlignmentPoint({ x: 5, y: 5 });
    state().nudgeCompare({ x: 3, y: 0 });
    state().startCutout('area');
    expect(state().compare).toMatchObject({ active: false, alignmentMode: 'page', pointPairs: [], pendingPoint: null });
    expect(state().compare.transform.tx).toBe(3);
    expect(state()).toMatchObject({ activeTool: 'area', selectedMarkupIds: ['area'], cutoutParentId: 'area' });

    state().continueRecording('line');
    expect(state()).toMatchObject({ isCuttingOut: false, cutoutParentId: null, activeTool: 'linear', recordingMarkupId: 'line' });
  });

  it('leaves a mode only through its own way out', () => {
    const state = setup();
    state().startCompare();
    state().setIsCalibrating(false);
    state().clearAutoCount();
    state().cancelCutout();
    expect(state().compare.active).toBe(true);
    state().stopCompare();
    expect(state().interactionMode.kind).toBe('none');
  });

  it('keeps calibration across a tool change, but not recording, counting or a cut-out', () => {
    const state = setup();
    state().setIsCalibrating(true);
    state().setActiveTool('note');
    expect(state().isCalibrating).toBe(true);
    state().continueRecording('line');
    state().setActiveTool('note');
    expect(state().interactionMode.kind).toBe('none');
    state().startCutout('area');
    state().setActiveTool('area');
    expect(state()).toMatchObject({ isCuttingOut: true, activeTool: 'area' });
    state().setActiveTool('ruler');
    expect(state()).toMatchObject({ isCutoutMode: false, isCuttingOut: false, activeTool: 'ruler' });
  });
});
