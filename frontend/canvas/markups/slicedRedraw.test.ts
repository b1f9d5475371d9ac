import { describe, expect, it } from 'vitest';
import type { Markup } from '../../model/markup';
import { SlicedRedraw, visibleFirst } from './slicedRedraw';

const line = (id: string, x: number): Markup =>
  ({
    id,
    type: 'linear',
    pageId: 'd:0',
    paths: [
      [
        { x, y: 10 },
        { x: x + 5, y: 20 },
      ],
    ],
    properties: {},
  }) as Markup;

describe('redraw after a zoom, a slice at a time', () => {
  it('puts the markups touching the view first, each group in list order', () => {
    const markups = [line('far1', 900), line('near1', 10), line('edge', 95), line('far2', 500), line('near2', 50), { ...line('empty', 0), paths: [] }];
    expect(visibleFirst(markups, { x: 0, y: 0, width: 100, height: 100 })).toEqual({
      order: ['near1', 'edge', 'near2', 'far1', 'far2', 'empty'],
      inView: 3,
    });
  });

  it('draws every markup once, spends at most the budget plus one drawing per slice, and ends a slice with the view', () => {
    let t = 0;
    const drawn: string[] = [];
    const draw = (id: string) => {
      drawn.push(id);
      t += 3;
    };
    const order = Array.from({ length: 20 }, (_, i) => `m${i}`);
    const redraw = new SlicedRedraw(2, order, 5);
    const slices: number[] = [];
    const viewDoneAfter: boolean[] = [];
    while (!redraw.done) {
      const start = t;
      slices.push(redraw.runSlice(draw, () => t, 8));
      // what a slice drew no longer waits; what comes after it does, and a markup not in the redraw never
      expect(order.filter((id) => redraw.waits(id))).toEqual(order.filter((id) => !drawn.includes(id)));
      expect(redraw.waits('other')).toBe(false);
      expect(t - start).toBeLessThanOrEqual(8 + 3);
      viewDoneAfter.push(redraw.viewDone);
    }
    expect(drawn).toEqual(order);
    expect(order.some((id) => redraw.waits(id))).toBe(false);
    // 3 drawings fill a slice of 8 ms at 3 ms each; the fifth, the last on screen, ends its slice early
    expect(slices).toEqual([3, 2, 3, 3, 3, 3, 3]);
    expect(viewDoneAfter).toEqual([false, true, true, true, true, true, true]);
  });

  it('draws at least one markup even when one takes longer than the slice', () => {
    let t = 0;
    const redraw = new SlicedRedraw(1, ['a', 'b'], 0);
    expect(
      redraw.runSlice(
        () => (t += 100),
        () => t,
        8,
      ),
    ).toBe(1);
    expect(redraw.done).toBe(false);
  });
});
