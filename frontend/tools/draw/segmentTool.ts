// Segments: every pair of presses adds one two-point path to the same markup.
import type { Point } from '../../model/markup';
import { pointOf, type ToolContext, type ToolPointerEvent } from '../toolEvents';
import { DrawingTool } from './drawingTool';
import { PlacingSecondEnd } from './placingSecondEnd';
import { WaitingForPress } from './waitingForPress';

export type SegmentStates = { waiting: WaitingForPress; secondEnd: PlacingSecondEnd };

export class SegmentTool extends DrawingTool<SegmentStates> {
  readonly id = 'segment';

  constructor(context: ToolContext) {
    super(context, (tool) => {
      const segment = tool as SegmentTool;
      return {
        waiting: new WaitingForPress((event) => segment.startShape(event)),
        // a first segment of no length takes its markup with it (the store removes a degenerate one)
        secondEnd: new PlacingSecondEnd(segment, (a: Point, b: Point) => segment.appendShape([a, b])),
      };
    });
  }

  private startShape(event: ToolPointerEvent): void {
    if (this.markupForPress()) this.transition('secondEnd', { first: pointOf(event) });
  }
}
