// Freehand drawing: one stroke from press to release, then back to selecting.
import type { Point } from '../../model/markup';
import { pointOf, type ToolContext, type ToolPointerEvent } from '../toolEvents';
import { DrawingTool } from './drawingTool';
import { Stroking } from './stroking';
import { WaitingForPress } from './waitingForPress';

export type FreehandStates = { waiting: WaitingForPress; stroking: Stroking };

export class FreehandTool extends DrawingTool<FreehandStates> {
  readonly id = 'draw';

  constructor(context: ToolContext) {
    super(context, (tool) => {
      const freehand = tool as FreehandTool;
      return {
        waiting: new WaitingForPress((event) => freehand.startStroke(event)),
        stroking: new Stroking(freehand, (points) => freehand.endStroke(points)),
      };
    });
  }

  private startStroke(event: ToolPointerEvent): void {
    if (this.markupForPress()) this.transition('stroking', { first: pointOf(event) });
  }

  /** A stroke of one point is no stroke; either way every stroke needs the tool chosen again. */
  private endStroke(points: Point[]): void {
    this.endShape();
    if (points.length > 1) this.appendShape(points);
    else if (this.activeOnPage()?.paths.length === 0) this.deleteActive();
    this.dropActiveMarkup();
    this.own(() => this.app.setActiveTool('select'));
  }
}
