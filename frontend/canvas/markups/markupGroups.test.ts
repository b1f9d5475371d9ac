// @vitest-environment jsdom
import 'pixi.js/events';
import { Container, EventBoundary, Graphics, updateRenderGroupTransforms, type RenderGroup } from 'pixi.js';
import type { Markup } from '../../model/markup';
import { markupZIndex } from './markupGraphics';
import { MarkupGroups, runGroupedSlice } from './markupGroups';
import { MarkupHitIndex, pruneHitsByIndex } from './markupHitIndex';
import { SlicedRedraw } from './slicedRedraw';

const SIZE = 10;

const markup = (id: string, type: Markup['type'], x = 0, y = 0): Markup =>
  ({
    id,
    type,
    pageId: 'd:0',
    paths: [
      [
        { x, y },
        { x: x + 20, y: y + 20 },
      ],
    ],
    properties: {},
  }) as Markup;

/** Areas and lines alternating, with a legend among them, as a page usually holds them. */
function page(count: number, prefix = 'm'): Markup[] {
  return Array.from({ length: count }, (_, i) => markup(`${prefix}${i}`, i === 7 ? 'legend' : i % 2 ? 'linear' : 'area', (i % 20) * 30, Math.floor(i / 20) * 30));
}

/** A layer of groups holding one graphics per markup, drawn as the page canvas draws them. */
function scene(markups: Markup[]) {
  const layer = new Container({ sortableChildren: true, isRenderGroup: true });
  const groups = new MarkupGroups(layer, SIZE);
  const graphics = new Map<string, Graphics>();
  const sync = (list: Markup[]) => {
    groups.arrange(list, (id) => graphics.get(id));
    for (const m of list) {
      if (graphics.has(m.id)) continue;
      const g = new Graphics();
      g.label = m.id;
      g.eventMode = 'static';
      g.zIndex = markupZIndex(m);
      const { x, y } = m.paths[0][0];
      g.rect(x, y, 24, 24).fill('#f00');
      graphics.set(m.id, g);
      groups.place(m.id, g.zIndex, g);
    }
    for (const [id, g] of graphics) {
      if (list.some((m) => m.id === id)) continue;
      g.destroy();
      graphics.delete(id);
    }
  };
  sync(markups);
  return { layer, groups, graphics, sync };
}

/** The order one layer sorted by zIndex gives: by zIndex, then page order. */
const sortedOrder = (list: Markup[]) =>
  list
    .map((m, i) => ({ id: m.id, z: markupZIndex(m), i }))
    .sort((a, b) => a.z - b.z || a.i - b.i)
    .map((e) => e.id);

const drawnOrder = (groups: MarkupGroups) => groups.drawOrder().map((c) => c.label);

describe('markup groups', () => {
  it('draws in the order of one layer sorted by zIndex, through insertions, deletions and moves', () => {
    const first = page(95);
    const { groups, layer, sync } = scene(first);
    expect(drawnOrder(groups)).toEqual(sortedOrder(first));
    expect(
      groups.byGroup(
        first.map((m) => m.id),
        0,
      ),
    ).toEqual(sortedOrder(first));
    expect(layer.children.length).toBeGreaterThan(5);
    const edits: [string, (list: Markup[]) => Markup[]][] = [
      ['appended', (list) => [...list, ...page(12, 'new')]],
      ['inserted in the middle (an undone delete)', (list) => [...list.slice(0, 30), ...page(25, 'mid'), ...list.slice(30)]],
      ['deleted', (list) => list.filter((_, i) => i % 3 !== 0)],
      ['moved to the end', (list) => [...list.slice(5), ...list.slice(0, 5)]],
      ['turned from line to area', (list) => list.map((m, i) => (i === 4 && m.type === 'linear' ? { ...m, type: 'area' as const } : m))],
    ];
    let list = first;
    for (const [name, edit] of edits) {
      list = edit(list);
      sync(list);
      expect([name, drawnOrder(groups)]).toEqual([name, sortedOrder(list)]);
      // a redraw taken group by group follows the same order, groups made or dropped by the edit too
      expect([
        name,
        groups.byGroup(
          list.map((m) => m.id),
          0,
        ),
      ]).toEqual([name, sortedOrder(list)]);
    }
  });

  it('keeps every markup in its group while others come and go, and no group grows past twice its size', () => {
    const first = page(60);
    const { groups, sync } = scene(first);
    const before = new Map(first.map((m) => [m.id, groups.containerOf(m.id)]));
    const list = [...first.slice(0, 20).filter((_, i) => i !== 3), ...page(8, 'mid'), ...first.slice(20), ...page(30, 'new')];
    sync(list);
    for (const m of first.filter((m) => list.includes(m))) expect([m.id, groups.containerOf(m.id)]).toEqual([m.id, before.get(m.id)]);
    // a page of markups inserted at the start fills the first group past its size: it is split, in order
    sync([...page(40, 'head'), ...list]);
    for (const c of groups.layer.children) expect(c.children.length).toBeLessThanOrEqual(2 * SIZE);
  });

  it('puts a markup back from the live layer at its place in its group', () => {
    const list = page(30);
    const { groups, graphics } = scene(list);
    const live = new Container();
    const g = graphics.get('m12')!;
    const group = g.parent;
    live.addChild(g);
    groups.place('m12', g.zIndex, g);
    expect(g.parent).toBe(group);
    expect(drawnOrder(groups)).toEqual(sortedOrder(list));
  });

  it('orders a redraw group by group, on-screen markups first', () => {
    const list = page(40);
    const { groups } = scene(list);
    const ids = list.map((m) => m.id);
    const inView = ids.filter((_, i) => i % 4 === 0);
    const order = groups.byGroup([...inView, ...ids.filter((id) => !inView.includes(id))], inView.length);
    expect(new Set(order.slice(0, inView.length))).toEqual(new Set(inView));
    const runs = (part: string[]) => part.filter((id, i) => i === 0 || groups.containerOf(id) !== groups.containerOf(part[i - 1])).length;
    const groupCount = (part: string[]) => new Set(part.map((id) => groups.containerOf(id))).size;
    // each group's markups follow each other in each part
    expect(runs(order.slice(0, inView.length))).toBe(groupCount(order.slice(0, inView.length)));
    expect(runs(order.slice(inView.length))).toBe(groupCount(order.slice(inView.length)));
  });
});

describe('hit testing across groups', () => {
  /** Overlapping squares over several groups, in a view that is moved and scaled. */
  function stage() {
    const list = page(120);
    const { layer, groups, graphics } = scene(list);
    const root = new Container({ isRenderGroup: true });
    root.eventMode = 'static';
    const view = new Container();
    view.position.set(15, -10);
    view.scale.set(1.5);
    view.addChild(layer);
    root.addChild(view);
    updateRenderGroupTransforms(root.renderGroup as RenderGroup, true);
    return { root, layer, groups, graphics, list };
  }

  it('picks the markup drawn on top, as a walk of the whole layer does, testing only those near the pointer', () => {
    const { root, layer, groups, graphics } = stage();
    let tested = 0;
    for (const g of graphics.values()) {
      const own = g.containsPoint.bind(g);
      g.containsPoint = (p) => (tested++, own(p));
    }
    const indexed = new EventBoundary(root);
    pruneHitsByIndex(indexed, new MarkupHitIndex(layer, () => groups.drawOrder()));
    const full = new EventBoundary(root);
    layer.sortChildren();
    const at = (b: EventBoundary, x: number, y: number) => b.hitTest(x, y)?.label ?? null;
    const seen = new Set<string | null>();
    const shapesTested = { full: 0, indexed: 0 };
    for (let x = 0; x < 950; x += 9.7) {
      for (let y = -10; y < 300; y += 8.3) {
        tested = 0;
        const expected = at(full, x, y);
        shapesTested.full += tested;
        tested = 0;
        seen.add(expected);
        expect([x, y, at(indexed, x, y)]).toEqual([x, y, expected]);
        shapesTested.indexed += tested;
      }
    }
    // the squares overlap their neighbours, of other groups and other zIndexes
    expect(seen.size).toBeGreaterThan(60);
    expect(shapesTested.indexed).toBeLessThan(shapesTested.full / 4);
  }, 60_000);

  it('reports the group and the layer on the path of a hit, and takes none in a switched-off group', () => {
    const { root, layer, groups, graphics } = stage();
    const indexed = new EventBoundary(root);
    pruneHitsByIndex(indexed, new MarkupHitIndex(layer, () => groups.drawOrder()));
    const g = graphics.get('m21')!;
    const point = { x: 15 + 1.5 * (30 + 12), y: -10 + 1.5 * (30 + 12) };
    const target = indexed.hitTest(point.x, point.y);
    expect(target?.label).toBe('m21');
    expect(g.parent?.parent).toBe(layer);
    g.parent!.interactiveChildren = false;
    expect(indexed.hitTest(point.x, point.y)?.label).not.toBe('m21');
  });
});

describe('the redraw schedule over groups', () => {
  it.each([1, 2, 3])('changes and builds at most %i groups per slice, each before the slice ends', (maxGroups) => {
    const list = page(100);
    const { groups } = scene(list);
    const ids = list.map((m) => m.id);
    const job = new SlicedRedraw(2, groups.byGroup(ids, 30), 30);
    let t = 0;
    const drawn: string[] = [];
    const slices: { drew: Set<Container>; built: Container[] }[] = [];
    let pending = new Set<Container>();
    while (!job.done) {
      pending = new Set();
      const drew = new Set<Container>();
      const built = runGroupedSlice(
        job,
        (id) => groups.containerOf(id),
        (id) => {
          drawn.push(id);
          drew.add(groups.containerOf(id)!);
          pending.add(groups.containerOf(id)!);
          t += 1;
        },
        (group) => pending.delete(group),
        () => t,
        maxGroups,
      );
      slices.push({ drew, built });
      // a frame after the slice finds nothing left to repack
      expect(pending.size).toBe(0);
    }
    expect(drawn.sort()).toEqual([...ids].sort());
    for (const slice of slices) {
      expect(slice.drew.size).toBeLessThanOrEqual(maxGroups);
      expect(new Set(slice.built)).toEqual(slice.drew);
    }
  });
});
