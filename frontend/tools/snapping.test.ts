import { markup, pt } from '../store/storeTestKit';
import { projectWith, testStore } from '../store/storeTestKit';
import { createToolHarness } from './harness';
import { nearestVertex, snapOn, snapRadius, type SnapSettings } from './snapping';

describe('snapping', () => {
  const page = [
    markup('legend', { type: 'legend', paths: [[pt(100, 100), pt(200, 100)]] }),
    markup('a', { paths: [[pt(0, 0), pt(50, 0)]] }),
    markup('b', { paths: [[pt(0, 0), pt(60, 0)]] }),
  ];

  it.each([
    ['11 units from a vertex', pt(50, 11), pt(50, 0)],
    ['12 units from the nearest vertex', pt(50, -12), null],
    ['beside a legend corner only', pt(105, 100), null],
    ['between two equal vertices, the first markup', pt(0, 5), pt(0, 0)],
  ])('%s at zoom 1', (_name, at, expected) => {
    expect(nearestVertex(page, at, snapRadius(1))).toEqual(expected);
  });

  // A wall corner at (100, 0); the press lands 10 world units beside it.
  it.each<[string, number, boolean, boolean]>([
    ['zoomed in 4 times, 40 px away', 4, false, false],
    ['at zoom 1, 10 px away', 1, false, true],
    ['zoomed out to a quarter, 2.5 px away', 0.25, false, true],
    ['calibrating zoomed in, 40 px away', 4, true, false],
    ['calibrating zoomed out, 2.5 px away with snapping off', 0.25, true, true],
  ])('a press %s snaps: %s', (_name, zoom, calibrating, snaps) => {
    const { store } = testStore();
    const wall = markup('wall', { paths: [[pt(0, 0), pt(100, 0)]] });
    store.setState({ currentProject: projectWith({ 'doc:0': [wall] }), currentPageId: 'doc:0' });
    const h = createToolHarness(store, { zoom });
    if (calibrating) {
      store.getState().setSnapEnabled(false);
      store.getState().setIsCalibrating(true);
    } else store.getState().setActiveTool('ruler');
    h.pointerMove(pt(100, 10));
    expect(h.tools.snapPoint).toEqual(snaps ? pt(100, 0) : null);
  });

  const base: SnapSettings = { calibrating: false, drawingTool: true, snapEnabled: true, shiftKey: false };
  it.each<[string, Partial<SnapSettings>, boolean]>([
    ['enabled, drawing', {}, true],
    ['enabled, Shift held', { shiftKey: true }, false],
    ['disabled, Shift held', { snapEnabled: false, shiftKey: true }, true],
    ['disabled', { snapEnabled: false }, false],
    ['the select tool', { drawingTool: false }, false],
    ['calibrating with the select tool, disabled, Shift held', { drawingTool: false, calibrating: true, snapEnabled: false, shiftKey: true }, true],
  ])('%s: on is %s', (_name, over, on) => {
    expect(snapOn({ ...base, ...over })).toBe(on);
  });
});
