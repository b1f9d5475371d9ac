// The help guide's drawing gestures name the keys the tools really use.
import { pt } from '../../store/storeTestKit';
import { drawSetup } from '../../tools/draw/drawTestKit';
import { TOOL_GROUPS } from './helpContent';

const MODIFIERS = { Ctrl: 'ctrlKey', Shift: 'shiftKey', Alt: 'altKey' } as const;

function extra(card: string, gesture: string): string {
  const found = TOOL_GROUPS.flatMap((g) => g.cards)
    .find((c) => c.name === card)
    ?.extras?.find(([name]) => name === gesture);
  if (!found) throw new Error(`no "${gesture}" on the ${card} card`);
  return found[1];
}

function modifierIn(text: string): keyof typeof MODIFIERS {
  const key = (Object.keys(MODIFIERS) as (keyof typeof MODIFIERS)[]).find((k) => text.includes(k));
  if (!key) throw new Error(`no modifier named in "${text}"`);
  return key;
}

describe('the help guide on the area tool', () => {
  it('says what the smart box does: "Click once, then Shift-click to create a perfect rectangle"', () => {
    expect(extra('Area', 'Smart Box')).toBe('— Click once, then Shift-click to create a perfect rectangle');
    const boxKey = MODIFIERS[modifierIn(extra('Area', 'Smart Box'))];
    const kit = drawSetup('area');
    kit.h.click(pt(0, 0));
    kit.h.click(pt(100, 50), { [boxKey]: true });
    // once two corners are down, the same key is only the snap's
    kit.h.click(pt(300, 0));
    kit.h.click(pt(400, 0));
    kit.h.click(pt(400, 100), { [boxKey]: true });
    kit.h.key('Enter');
    expect(kit.page().map((m) => m.paths)).toEqual([[[pt(0, 0), pt(100, 0), pt(100, 50), pt(0, 50)]], [[pt(300, 0), pt(400, 0), pt(400, 100)]]]);
  });
});
