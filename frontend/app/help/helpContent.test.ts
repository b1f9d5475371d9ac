// The help guide's drawing gestures name the keys the tools really use, and
// no key means two things while an area is drawn.
import { pt } from '../../store/storeTestKit';
import { drawSetup } from '../../tools/draw/drawTestKit';
import { SHORTCUT_GROUPS, TOOL_GROUPS } from './helpContent';


const MODIFIERS = { Ctrl: 'ctrlKey', Shift: 'shiftKey', '⇧': 'shiftKey', Alt: 'altKey' } as const;

function extra(card: string, gesture: string): string {
  const found = TOOL_GROUPS.flatMap((g) => g.cards).find((c) => c.name === card)?.extras?.find(([name]) => name === gesture);
  if (!found) throw new Error(`no "${gesture}" on the ${card} card`);
  return found[1];
}

const modifierOf = (text: string) => (Object.keys(MODIFIERS) as (keyof typeof MODIFIERS)[]).find((k) => text.includes(k));

function modifierIn(text: string): keyof typeof MODIFIERS {
  const key = modifierOf(text);
  if (!key) throw new Error(`no modifier named in "${text}"`);
  return key;
}

describe('the help guide on the area tool', () => {
  const boxKey = MODIFIERS[modifierIn(extra('Area', 'Smart Box'))];
  const snapKey = MODIFIERS[modifierIn(TOOL_GROUPS.flatMap((g) => g.cards).find((c) => c.name === 'Snap')!.extras![0][0])];

  it('gives the smart box and the snap a key each, as the shortcut list does', () => {
    expect(boxKey).not.toBe(snapKey);
    const gestures = SHORTCUT_GROUPS.flatMap((g) => g.gestures ?? []);
    const named = gestures.flatMap(([keys]) => (modifierOf(keys) ? [MODIFIERS[modifierOf(keys)!]] : []));
    expect(named).toEqual(expect.arrayContaining([boxKey, snapKey]));
  });

  it('makes a box with the smart box key and a corner with the snap key', () => {
    const kit = drawSetup('area');
    kit.h.click(pt(0, 0));
    kit.h.click(pt(100, 50), { [boxKey]: true });
    expect(kit.page().map((m) => m.paths.length)).toEqual([1]);
    kit.h.click(pt(300, 0));
    kit.h.click(pt(400, 0), { [snapKey]: true });
    kit.h.click(pt(400, 100), { [snapKey]: true });
    kit.h.key('Enter');
    expect(kit.page().map((m) => m.paths)).toEqual([[[pt(0, 0), pt(100, 0), pt(100, 50), pt(0, 50)]], [[pt(300, 0), pt(400, 0), pt(400, 100)]]]);
  });
});
