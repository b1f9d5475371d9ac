import { markup, pt } from '../store/storeTestKit';
import { nearestVertex, snapOn, type SnapSettings } from './snapping';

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
  ])('%s', (_name, at, expected) => {
    expect(nearestVertex(page, at)).toEqual(expected);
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
