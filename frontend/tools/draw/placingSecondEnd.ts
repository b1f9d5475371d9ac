import type { Point } from '../../model/markup';
import { pointOf, type ToolPointerEvent } from '../toolEvents';
import { ShapeState, type DrawingStates, type DrawingTool } from './drawingTool';
import { polylinePreview } from './preview';

/** One end of a two-point shape placed: the next press places the other. */
export class PlacingSecondEnd extends ShapeState {
  readonly id = 'secondEnd';

  constructor(
    private readonly tool: DrawingTool<DrawingStates>,
    private readonly complete: (first: Point, second: Point) => void,
  ) {
    super();
  }

  pointerMove(event: ToolPointerEvent): void {
    const points = [this.points[0], pointOf(event)];
    this.tool.context.setPreview(polylinePreview(points, this.tool.defaults, this.tool.previewView(event.zoom)));
  }

  pointerDown(event: ToolPointerEvent): void {
    if (event.button !== 0) return;
    const first = this.points[0];
    this.tool.markupForPress();
    this.tool.endShape();
    this.complete(first, pointOf(event));
  }

  finish(): void {
    this.tool.completeShape([...this.points]);
  }
}
