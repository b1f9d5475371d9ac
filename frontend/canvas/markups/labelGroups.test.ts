// @vitest-environment jsdom
import { Container } from 'pixi.js';
import { LabelGroups } from './labelGroups';

const label = (name: string, zIndex = 500) => {
  const c = new Container();
  c.label = name;
  c.zIndex = zIndex;
  return c;
};

/** What the layer draws, bottom up, the groups' labels in place of their groups. */
function drawn(layer: Container): string[] {
  layer.sortChildren();
  return layer.children.flatMap((group) => (group.sortChildren(), group.children.map((c) => c.label)));
}

describe('label groups', () => {
  it('holds the labels in groups of a few, drawn in the order of one layer sorted by zIndex, through additions, removals and a label put back', () => {
    const layer = new Container({ sortableChildren: true });
    const groups = new LabelGroups(layer, 3);
    const one = new Container({ sortableChildren: true });
    const add = (c: Container) => {
      layer.addChild(c);
      one.addChild(label(c.label, c.zIndex));
    };
    const expectLikeOneLayer = () => {
      groups.gather();
      one.sortChildren();
      expect(drawn(layer)).toEqual(one.children.map((c) => c.label));
      for (const group of layer.children) expect(group.children.length).toBeLessThanOrEqual(3);
    };
    const labels = Array.from({ length: 8 }, (_, i) => label(`l${i}`, i === 2 ? 1001 : 500));
    labels.forEach(add);
    expectLikeOneLayer();
    expect(layer.children.length).toBe(4);
    // a label leaves for the live layer and comes back: last of its zIndex
    labels[1].removeFromParent();
    one.removeChild(one.children.find((c) => c.label === 'l1')!);
    add(labels[1]);
    [label('l8'), label('l9', 1001)].forEach(add);
    expectLikeOneLayer();
    // the labels of a group all go: the group goes with them
    for (const l of [labels[0], labels[3], labels[4]]) {
      l.destroy();
      one.removeChild(one.children.find((c) => c.label === l.label)!);
    }
    groups.dropEmpty();
    expect(layer.children.every((g) => g.children.length > 0)).toBe(true);
    add(label('l10'));
    expectLikeOneLayer();
  });
});
