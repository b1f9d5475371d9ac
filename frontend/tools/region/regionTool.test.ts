import { projectWith, pt, testStore } from '../../store/storeTestKit';
import { createToolHarness } from '../harness';

function renaming() {
  const { store } = testStore();
  store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
  store.getState().setIsBatchRenameActive(true);
  return { h: createToolHarness(store), state: store.getState };
}

describe('framing the batch rename region', () => {
  it('keeps a box over 5 world units both ways, from either corner, and ignores a thin one', () => {
    const { h, state } = renaming();
    expect(h.activeState).toBe('renameRegion.idle');
    h.drag(pt(100, 100), pt(105, 140));
    expect(state().batchRenameRegion).toBeNull();
    h.pointerDown(pt(110, 120));
    h.pointerMove(pt(104, 114));
    expect(h.tools.currentPreview).toMatchObject({ kind: 'box', style: { color: '#10B981', alpha: 0.2, width: 2 } });
    h.pointerUp(pt(104, 114));
    expect(h.tools.currentPreview).toBeNull();
    expect(state().batchRenameRegion).toEqual({ x: 104, y: 114, width: 6, height: 6 });
    // with a region the canvas is the dialog's: no further framing
    expect(h.activeState).toBeNull();
  });

  it('drops the box being drawn on Escape, which ends renaming as choosing a tool does, and when the mode ends', () => {
    const { h, state } = renaming();
    h.pointerDown(pt(0, 0));
    h.pointerMove(pt(50, 50));
    h.key('Escape');
    h.pointerUp(pt(50, 50));
    expect(state()).toMatchObject({ batchRenameRegion: null, isBatchRenameActive: false });
    state().setIsBatchRenameActive(true);
    h.pointerDown(pt(0, 0));
    h.pointerMove(pt(50, 50));
    state().setIsBatchRenameActive(false);
    expect(h.tools.currentPreview).toBeNull();
    expect(state().batchRenameRegion).toBeNull();
  });
});
