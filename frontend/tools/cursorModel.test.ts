import { pt } from '../store/storeTestKit';
import { cursorModel, type CursorSource } from './cursorModel';

function source(over: Partial<CursorSource> & { last?: { x: number; y: number } | null } = {}): CursorSource {
  const { last = null, ...rest } = over;
  return { drawsCursor: true, pointerPosition: pt(10, 10), snapPoint: null, modifierHint: null, lastPointInProgress: () => last, ...rest };
}

const view = { x: 5, y: 7, scale: 2 };

describe('the drawn cursor', () => {
  it('stands where the pointer is on screen, or on the snap point with its mark', () => {
    expect(cursorModel(source(), view, 54, 'imperial')).toEqual({ at: pt(25, 27), snap: null, badge: null });
    expect(cursorModel(source({ snapPoint: pt(12, 10) }), view, 54, 'imperial')).toEqual({ at: pt(29, 27), snap: pt(29, 27), badge: null });
  });

  it('is not drawn for the select tool or off the canvas', () => {
    expect(cursorModel(source({ drawsCursor: false }), view, 54, 'imperial')).toBeNull();
    expect(cursorModel(source({ pointerPosition: null }), view, 54, 'imperial')).toBeNull();
  });

  it.each([
    ['10 feet, imperial', 'imperial', '10\' 0"'],
    ['10 feet, metric', 'metric', '3.05 m'],
    ['10 feet, no preference', undefined, '10\' 0"'],
  ] as const)('badges the length from the last point: %s', (_name, system, text) => {
    // 540 world units at 54 per foot, measured to the snap point, not the pointer
    const model = cursorModel(source({ last: pt(0, 10), pointerPosition: pt(530, 14), snapPoint: pt(540, 10) }), view, 54, system);
    expect(model?.badge).toBe(text);
  });

  it('says what the held keys do, after the length', () => {
    expect(cursorModel(source({ modifierHint: 'Snap off' }), view, 54, 'imperial')?.badge).toBe('Snap off');
    expect(cursorModel(source({ last: pt(10, 10), modifierHint: 'Box' }), view, 54, 'imperial')?.badge).toBe('0" · Box');
  });
});
