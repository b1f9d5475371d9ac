// Linear measurements: polylines that become further paths of one markup.
import { pointOf, type ToolContext, type ToolPointerEvent } from '../toolEvents';
import { DrawingTool } from './drawingTool';
import { PlacingVertices } from './placingVertices';
import { polylinePreview } from './preview';
import { WaitingForPress } from './waitingForPress';

export type LinearStates = { waiting: WaitingForPress; placing: PlacingVertices };

export class LinearTool extends DrawingTool<LinearStates> {
  readonly id = 'linear';

  constructor(context: ToolContext) {
    super(context, (tool) => {
      const linear = tool as LinearTool;
      return {
        waiting: new WaitingForPress((event) => linear.startShape(event)),
        placing: new PlacingVertices('placing', linear, {
          choosesMarkup: true,
          preview: (points, event) => polylinePreview(points, linear.defaults, linear.previewView(event.zoom)),
          finish: (points) => linear.completeShape(points),
        }),
      };
    });
  }

  private startShape(event: ToolPointerEvent): void {
    if (this.markupForPress()) this.transition('placing', { first: pointOf(event) });
  }
}
