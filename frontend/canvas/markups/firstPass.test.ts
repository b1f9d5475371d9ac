// @vitest-environment jsdom
import { Container } from 'pixi.js';
import type { Markup } from '../../model/markup';
import { firstPassSteps } from './firstPass';
import { MarkupGroups } from './markupGroups';
import { visibleFirst } from './slicedRedraw';
import { STEP_ITEMS, advance } from './steppedWork';
import type { Box } from '../../project/rect';

const SIZE = 50;

/** A page of areas and lines on a grid; each read of a markup's id is counted, as the pass's work. */
function page(count: number) {
  const reads = { n: 0 };
  const markups = Array.from({ length: count }, (_, i) => {
    const x = (i % 100) * 30;
    const y = Math.floor(i / 100) * 30;
    const m = {
      type: i % 3 ? 'linear' : 'area',
      pageId: 'd:0',
      paths: [
        [
          { x, y },
          { x: x + 20, y: y + 20 },
        ],
      ],
      properties: {},
    };
    return Object.defineProperty(m, 'id', { get: () => (reads.n++, `m${i}`), enumerable: true }) as unknown as Markup;
  });
  return { markups, reads };
}

const groupsOf = () => new MarkupGroups(new Container({ sortableChildren: true }), SIZE);

/** The pass done at once: groups, those in view first, then group by group. */
function atOnce(markups: Markup[], area: Box) {
  const groups = groupsOf();
  groups.arrange(markups, () => undefined);
  const { order, inView } = visibleFirst(markups, area);
  return { order: groups.byGroup(order, inView), inView };
}

describe('the first pass over a page of many markups', () => {
  const near: Box = { x: 0, y: 0, width: 100, height: 100 };
  const fitted: Box = { x: 0, y: 0, width: 1000, height: 400 };

  it('does a bounded share of the work per task, and ends with the order the pass done at once gives', () => {
    const { markups, reads } = page(6000);
    const expected = atOnce(markups, near);
    let t = 0;
    const tick = () => t++;
    const pass = firstPassSteps(
      markups,
      groupsOf(),
      () => undefined,
      () => near,
    );
    const perTask: number[] = [];
    for (;;) {
      const before = reads.n;
      // a clock that moves one unit per look: a budget of 3 is at most three steps
      const step = advance(pass, tick, 3);
      perTask.push(reads.n - before);
      if (!step.done) continue;
      expect(step.value).toEqual(expected);
      break;
    }
    expect(perTask.length).toBeGreaterThan(10);
    expect(Math.max(...perTask)).toBeLessThanOrEqual(3 * 3 * STEP_ITEMS);
  });

  it('orders by the view shown once its groups are made, so a fit set meanwhile takes over the pass', () => {
    const { markups } = page(3000);
    let area = near;
    const pass = firstPassSteps(
      markups,
      groupsOf(),
      () => undefined,
      () => area,
    );
    pass.next();
    area = fitted;
    let step = pass.next();
    while (!step.done) step = pass.next();
    expect(step.value).toEqual(atOnce(markups, fitted));
    expect(step.value.inView).toBeGreaterThan(atOnce(markups, near).inView);
  });
});
