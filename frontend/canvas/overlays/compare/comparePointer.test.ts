import { applyTransform } from '../../../store/compare';
import { projectWith, pt, testStore } from '../../../store/storeTestKit';
import { alignmentProgress } from '../../comparePanelModel';
import { ComparePointer, type ComparePointerInput } from './comparePointer';

function comparing(scale = 1) {
  const { store } = testStore();
  store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
  store.getState().startCompare('doc:1');
  const cursors: string[] = [];
  const pointer = new ComparePointer(
    store,
    () => scale,
    (c) => cursors.push(c),
  );
  const input = (over: Partial<ComparePointerInput>): ComparePointerInput => ({
    world: pt(0, 0),
    clientX: 0,
    clientY: 0,
    button: 0,
    buttons: 1,
    shiftKey: false,
    ...over,
  });
  return { store, state: store.getState, pointer, input, cursors };
}

describe('presses while comparing', () => {
  it('takes three pairs of points, the overlay ones in the target page’s own coordinates, then aligns', () => {
    const { state, pointer, input } = comparing();
    state().setCompareAlignmentMode('points');
    // a shift made while choosing points: the overlay's clicks are taken back through it
    state().nudgeCompare(pt(50, 20));
    const base = [pt(100, 100), pt(900, 120), pt(150, 700)];
    const clickedOverlay = [pt(160, 130), pt(955, 160), pt(190, 725)];
    const progress: string[] = [];
    base.forEach((b, i) => {
      progress.push(alignmentProgress(state().compare));
      pointer.pointerDown(input({ world: b }));
      progress.push(alignmentProgress(state().compare));
      pointer.pointerDown(input({ world: clickedOverlay[i] }));
    });
    expect(progress).toEqual(['Base 1', 'Overlay 1', 'Base 2', 'Overlay 2', 'Base 3', 'Overlay 3']);
    const { alignmentMode, pointPairs, transform } = state().compare;
    expect(alignmentMode).toBe('drag');
    expect(pointPairs.map((p) => p.overlay)).toEqual(clickedOverlay.map((q) => pt(q.x - 50, q.y - 20)));
    pointPairs.forEach((pair, i) => {
      const mapped = applyTransform(transform, pair.overlay!);
      expect(mapped.x).toBeCloseTo(base[i].x, 9);
      expect(mapped.y).toBeCloseTo(base[i].y, 9);
    });
  });

  it('drags the overlay only with Shift, by screen pixels over the view scale', () => {
    const { state, pointer, input, cursors } = comparing(2);
    state().setCompareAlignmentMode('drag');
    pointer.pointerDown(input({ clientX: 100, clientY: 100 }));
    pointer.pointerMove(input({ clientX: 150, clientY: 100 }));
    expect(state().compare.transform).toMatchObject({ tx: 0, ty: 0 });

    pointer.pointerDown(input({ clientX: 100, clientY: 100, shiftKey: true }));
    pointer.pointerMove(input({ clientX: 130, clientY: 90, shiftKey: true }));
    pointer.pointerMove(input({ clientX: 150, clientY: 80, shiftKey: true }));
    pointer.endDrag();
    expect(state().compare.transform).toMatchObject({ tx: 25, ty: -10 });
    expect(cursors.slice(-2)).toEqual(['grabbing', 'grab']);
    // a move with the button up after the release moves nothing
    pointer.pointerMove(input({ clientX: 400, clientY: 400, buttons: 0 }));
    expect(state().compare.transform).toMatchObject({ tx: 25, ty: -10 });
  });

  it.each([
    ['page alignment', 'page', null],
    ['three points with none awaited', 'points', null],
    ['a press of another button', 'points', { step: 'base', index: 0 }],
  ] as const)('leaves the comparison as it is in %s', (_, alignmentMode, pendingPoint) => {
    const { store, state, pointer, input } = comparing();
    store.setState({ compare: { ...state().compare, alignmentMode, pendingPoint } });
    const before = state().compare;
    pointer.pointerDown(input({ world: pt(300, 300), shiftKey: true, button: pendingPoint ? 2 : 0 }));
    pointer.pointerMove(input({ clientX: 50, clientY: 50, shiftKey: true }));
    expect(state().compare).toBe(before);
  });
});
