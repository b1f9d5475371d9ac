// The markup layer as render groups of a few hundred markups each. pixi
// repacks the geometry of a whole render group when one of its graphics
// changes; as one group, the first picture after a zoom repacked every
// markup of the page in a single frame. Split, the redraw builds each group
// it has changed before it gives the thread back, and an edit repacks only
// its own group.
//
// The drawing order stays that of one layer sorted by zIndex: a group holds
// markups of one zIndex in page order, the groups of a zIndex follow each
// other in page order, and the layer sorts the groups by their zIndex.
import { Container, type Renderer } from 'pixi.js';
import type { Markup } from '../../model/markup';
import { markupZIndex } from './markupGraphics';
import type { SlicedRedraw } from './slicedRedraw';
import { finish, stepEnds, type Steps } from './steppedWork';

/** Markups per group when a page is first drawn. */
export const GROUP_SIZE = 250;
/** Groups a redraw slice may change and build before it ends. */
export const GROUP_BUILDS_PER_SLICE = 2;

interface Group {
  container: Container;
  zIndex: number;
  members: Set<string>;
}

export class MarkupGroups {
  /** The groups of each zIndex, in page order. */
  private readonly byZIndex = new Map<number, Group[]>();
  private readonly groupOfId = new Map<string, Group>();
  private readonly pageIndex = new Map<string, number>();
  private readonly containers = new Set<Container>();
  /** The markup id each placed graphics draws. */
  private readonly objectIds = new WeakMap<Container, string>();
  /** Each group's place among those of its zIndex, made when first asked after groups came or went. */
  private ranks: Map<Group, number> | null = null;

  constructor(
    readonly layer: Container,
    private readonly size = GROUP_SIZE,
  ) {}

  /** The group container that holds a markup's graphics when it is not drawn live. */
  containerOf(id: string): Container | undefined {
    return this.groupOfId.get(id)?.container;
  }

  /** Whether an object of the layer is one of the groups. */
  isGroup(object: Container): boolean {
    return this.containers.has(object);
  }

  /**
   * Gives new markups a group and forgets those that left the page. A markup
   * keeps its group; only a markup now out of page order with its group's
   * neighbours moves, and a group grown past twice its size by insertions is split.
   */
  arrange(markups: readonly Markup[], objectOf: (id: string) => Container | undefined): void {
    finish(this.arrangeSteps(markups, objectOf));
  }

  /** The work of `arrange` in steps; nothing else may change the groups until it ends. */
  *arrangeSteps(markups: readonly Markup[], objectOf: (id: string) => Container | undefined): Steps<void> {
    let n = 0;
    this.pageIndex.clear();
    for (let i = 0; i < markups.length; i++) {
      this.pageIndex.set(markups[i].id, i);
      if (stepEnds(++n)) yield;
    }
    for (const [id, group] of this.groupOfId) {
      if (stepEnds(++n)) yield;
      if (this.pageIndex.has(id)) continue;
      group.members.delete(id);
      this.groupOfId.delete(id);
    }
    const previous = new Map<number, Group>();
    for (const m of markups) {
      const zIndex = markupZIndex(m);
      const before = previous.get(zIndex);
      const now = this.groupOfId.get(m.id);
      const inOrder = !!now && now.zIndex === zIndex && (!before || this.rank(now) >= this.rank(before));
      const group = inOrder ? now : this.groupFor(zIndex, before, !now);
      if (group !== now) this.join(m.id, group, objectOf(m.id));
      previous.set(zIndex, group);
      if (stepEnds(++n)) yield;
    }
    for (const groups of this.byZIndex.values()) for (const group of [...groups]) this.splitIfGrown(group, objectOf);
    yield;
    for (const groups of this.byZIndex.values()) {
      for (const group of [...groups]) {
        // a group's tidy sorts at most a few hundred children
        this.tidy(group);
        yield;
      }
    }
  }

  /** Puts a markup's graphics into its group at its page position (a new one, or one back from the live layer). */
  place(id: string, zIndex: number, object: Container): void {
    this.objectIds.set(object, id);
    let group = this.groupOfId.get(id);
    if (!group) {
      // not in the page's list (a selected markup just deleted, whose graphics goes with this pass): last in its zIndex
      const groups = this.byZIndex.get(zIndex);
      group = this.groupFor(zIndex, groups?.[groups.length - 1], true);
      this.join(id, group, undefined);
    }
    this.insertInOrder(group.container, object);
  }

  /** The layer's objects in drawing order, from the bottom up, group members in place of their groups. */
  drawOrder(): Container[] {
    this.layer.sortChildren();
    const order: Container[] = [];
    for (const child of this.layer.children) {
      if (this.isGroup(child)) order.push(...child.children);
      else order.push(child);
    }
    return order;
  }

  /**
   * The markups of a redraw reordered so that each group's markups follow
   * each other: those on screen first, then the others, each part in group
   * order. A slice then changes few groups.
   */
  byGroup(order: readonly string[], inView: number): string[] {
    return finish(this.byGroupSteps(order, inView));
  }

  /** The work of `byGroup` in steps: each part bucketed by group, in list order within a group. */
  *byGroupSteps(order: readonly string[], inView: number): Steps<string[]> {
    const key = (id: string) => {
      const group = this.groupOfId.get(id);
      return group ? group.zIndex * 1e6 + this.rank(group) : -1;
    };
    const out: string[] = [];
    for (const [from, to] of [
      [0, inView],
      [inView, order.length],
    ]) {
      const buckets = new Map<number, string[]>();
      for (let i = from; i < to; i++) {
        const k = key(order[i]);
        const bucket = buckets.get(k);
        if (bucket) bucket.push(order[i]);
        else buckets.set(k, [order[i]]);
        if (stepEnds(i + 1)) yield;
      }
      for (const k of [...buckets.keys()].sort((a, b) => a - b)) {
        for (const id of buckets.get(k)!) out.push(id);
        yield;
      }
    }
    return out;
  }

  private rank(group: Group): number {
    if (!this.ranks) {
      const ranks = new Map<Group, number>();
      for (const groups of this.byZIndex.values()) groups.forEach((g, i) => ranks.set(g, i));
      this.ranks = ranks;
    }
    return this.ranks.get(group) ?? -1;
  }

  /** The group a markup joins after `before` (the last one of its zIndex above it in page order). */
  private groupFor(zIndex: number, before: Group | undefined, isNew: boolean): Group {
    const groups = this.byZIndex.get(zIndex) ?? [];
    if (!before) return groups[0] ?? this.addGroup(zIndex, 0);
    const last = groups[groups.length - 1] === before;
    // a page drawn for the first time fills groups in turn; an insertion joins its neighbour
    if (isNew && last && before.members.size >= this.size) return this.addGroup(zIndex, groups.length);
    return before;
  }

  private addGroup(zIndex: number, at: number): Group {
    const container = new Container({ isRenderGroup: true });
    container.label = 'markup-group';
    container.zIndex = zIndex;
    const groups = this.byZIndex.get(zIndex) ?? [];
    const group: Group = { container, zIndex, members: new Set() };
    const next = groups[at];
    // the layer's sort keeps the order of equal zIndexes: a group goes in before the one it precedes
    if (next) this.layer.addChildAt(container, this.layer.getChildIndex(next.container));
    else this.layer.addChild(container);
    groups.splice(at, 0, group);
    this.byZIndex.set(zIndex, groups);
    this.ranks = null;
    this.containers.add(container);
    return group;
  }

  private join(id: string, group: Group, object: Container | undefined): void {
    this.groupOfId.get(id)?.members.delete(id);
    group.members.add(id);
    this.groupOfId.set(id, group);
    if (object && object.parent && this.isGroup(object.parent)) this.insertInOrder(group.container, object);
  }

  private splitIfGrown(group: Group, objectOf: (id: string) => Container | undefined): void {
    if (group.members.size <= 2 * this.size) return;
    const ids = [...group.members].sort((a, b) => this.indexOf(a) - this.indexOf(b));
    const groups = this.byZIndex.get(group.zIndex)!;
    let at = groups.indexOf(group);
    for (let from = this.size; from < ids.length; from += this.size) {
      const next = this.addGroup(group.zIndex, ++at);
      for (const id of ids.slice(from, from + this.size)) this.join(id, next, objectOf(id));
    }
  }

  /** Drops an emptied group (graphics of markups that left go with it); keeps a group's graphics in page order. */
  private tidy(group: Group): void {
    const container = group.container;
    if (group.members.size === 0) {
      const groups = this.byZIndex.get(group.zIndex)!;
      groups.splice(groups.indexOf(group), 1);
      this.ranks = null;
      this.containers.delete(container);
      container.destroy();
      return;
    }
    const children = container.children;
    const sorted = [...children].sort((a, b) => this.childIndex(a) - this.childIndex(b));
    sorted.forEach((child, i) => {
      if (container.children[i] !== child) container.addChildAt(child, i);
    });
  }

  private indexOf(id: string): number {
    return this.pageIndex.get(id) ?? Number.MAX_SAFE_INTEGER;
  }

  /** A child's page index; graphics of markups that left the page (destroyed after the pass) go last. */
  private childIndex(child: Container): number {
    const id = this.objectIds.get(child);
    return id !== undefined && this.groupOfId.has(id) ? this.indexOf(id) : Number.MAX_SAFE_INTEGER;
  }

  private insertInOrder(container: Container, object: Container): void {
    if (object.parent === container) container.removeChild(object);
    const index = this.childIndex(object);
    const children = container.children;
    let lo = 0;
    let hi = children.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.childIndex(children[mid]) <= index) lo = mid + 1;
      else hi = mid;
    }
    container.addChildAt(object, lo);
  }
}

/**
 * Builds a group's drawing instructions and packs its geometry now, between
 * frames, as the next frame would otherwise do for every changed group at once.
 */
export function groupBuilder(renderer: Renderer): (group: Container) => void {
  // the update of one render group is private in pixi's types; it is what a render runs for each group
  // (were it missing, the next frame would build the groups, as before)
  const system = renderer.renderGroup as unknown as { _updateRenderGroups?(group: unknown): void };
  return (group) => {
    if (group.renderGroup && !group.destroyed) system._updateRenderGroups?.(group.renderGroup);
  };
}

/**
 * Runs one slice of a redraw: draws markups until the slice's time is spent
 * or the next one would change a group beyond `maxGroups`, building each
 * group as the slice leaves it, so the frames that follow repack nothing.
 * Answers the groups built.
 */
export function runGroupedSlice(
  job: SlicedRedraw,
  groupOf: (id: string) => Container | undefined,
  draw: (id: string) => void,
  build: (group: Container) => void,
  now: () => number,
  maxGroups = GROUP_BUILDS_PER_SLICE,
  budgetMs?: number,
): Container[] {
  const built: Container[] = [];
  let current: Container | undefined;
  const leave = () => {
    if (!current) return;
    build(current);
    built.push(current);
    current = undefined;
  };
  job.runSlice(
    (id) => {
      const group = groupOf(id);
      if (group && group !== current) leave();
      draw(id);
      if (group) current = group;
    },
    now,
    budgetMs,
    (next) => {
      const group = groupOf(next);
      return !group || group === current || built.length + (current ? 1 : 0) < maxGroups;
    },
  );
  leave();
  return built;
}
