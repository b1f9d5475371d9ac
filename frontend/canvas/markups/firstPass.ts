// The first pass over a page of many markups, before any is drawn: their
// groups, then those in view, then the drawing order group by group. On a
// page of 100,000 it is half a second of work; done in steps, it leaves the
// window free between them.
import type { Container } from 'pixi.js';
import type { Markup } from '../../model/markup';
import type { MarkupGroups } from './markupGroups';
import { visibleFirstSteps } from './slicedRedraw';
import type { Steps } from './steppedWork';
import type { Box } from '../../project/rect';

/** The order a page's first redraw takes, and how many of its first markups are in view. */
export interface FirstOrder {
  order: string[];
  inView: number;
}

/**
 * Steps through the first pass. The area in view is asked for once the
 * groups are made, so a fit of the page set meanwhile is the one that counts.
 */
export function* firstPassSteps(
  markups: readonly Markup[],
  groups: MarkupGroups,
  objectOf: (id: string) => Container | undefined,
  inViewArea: () => Box,
): Steps<FirstOrder> {
  yield* groups.arrangeSteps(markups, objectOf);
  const { order, inView } = yield* visibleFirstSteps(markups, inViewArea());
  return { order: yield* groups.byGroupSteps(order, inView), inView };
}
