// After a zoom rests, every markup is drawn again for the new scale (widths
// and symbol sizes are in screen pixels). Done at once, thousands of markups
// hold the page for seconds; here they are drawn a short slice per task,
// those on screen first, so the sharp picture comes back soon and no task
// runs long enough to hold up a frame or an input event.
import { pointsBounds } from '../../model/geometry';
import type { Markup } from '../../model/markup';
import { finish, stepEnds, type Steps } from './steppedWork';
import type { Box } from '../../project/rect';

/** Milliseconds of drawing per task: well under the 50 ms at which a page feels stuck. */
export const SLICE_MS = 24;
/** While page tiles are on their way a slice is one frame long, so an arrived tile waits at most that. */
export const TILE_WAIT_SLICE_MS = 16;

function touches(markup: Markup, box: Box): boolean {
  const paths = Array.isArray(markup.paths) ? markup.paths : [];
  // most markups have one path: no copy of it for the first pass over a page of 100,000
  const points = paths.length === 1 && Array.isArray(paths[0]) ? paths[0] : paths.filter(Array.isArray).flat();
  if (points.length === 0) return false;
  const b = pointsBounds(points);
  return b.x <= box.x + box.width && b.x + b.w >= box.x && b.y <= box.y + box.height && b.y + b.h >= box.y;
}

/** The markup ids with those touching the box first, each group in list order. */
export function visibleFirst(markups: readonly Markup[], box: Box): { order: string[]; inView: number } {
  return finish(visibleFirstSteps(markups, box));
}

/** The work of `visibleFirst` in steps. */
export function* visibleFirstSteps(markups: readonly Markup[], box: Box): Steps<{ order: string[]; inView: number }> {
  const inside: string[] = [];
  const outside: string[] = [];
  for (let i = 0; i < markups.length; i++) {
    (touches(markups[i], box) ? inside : outside).push(markups[i].id);
    if (stepEnds(i + 1)) yield;
  }
  const inView = inside.length;
  for (let i = 0; i < outside.length; i++) {
    inside.push(outside[i]);
    if (stepEnds(i + 1)) yield;
  }
  return { order: inside, inView };
}

export class SlicedRedraw {
  private next = 0;
  private readonly position: Map<string, number>;

  constructor(
    readonly scale: number,
    private readonly order: readonly string[],
    private readonly inView: number,
  ) {
    this.position = new Map(order.map((id, i) => [id, i]));
  }

  /** Whether a markup is still to be drawn by this redraw. */
  waits(id: string): boolean {
    return (this.position.get(id) ?? -1) >= this.next;
  }

  /** Whether every markup on screen has been drawn for the new scale. */
  get viewDone(): boolean {
    return this.next >= this.inView;
  }

  get done(): boolean {
    return this.next >= this.order.length;
  }

  /**
   * Draws until the slice's time is spent (at least one markup), or until
   * `more` refuses the next one; answers how many were drawn.
   */
  runSlice(draw: (id: string) => void, now: () => number, budgetMs = SLICE_MS, more: (next: string) => boolean = () => true): number {
    const start = now();
    const from = this.next;
    while (!this.done) {
      draw(this.order[this.next++]);
      // the on-screen group ends a slice, so its picture is taken without waiting for the rest
      if (this.next === this.inView || now() - start >= budgetMs || (!this.done && !more(this.order[this.next]))) break;
    }
    return this.next - from;
  }
}
