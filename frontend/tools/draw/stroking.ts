import { pointDistance, type Point } from '../../model/geometry';
import type { ToolPointerEvent } from '../toolEvents';
import { ShapeState, type DrawingStates, type DrawingTool } from './drawingTool';
import { polylinePreview } from './preview';

/** Strokes skip pointer moves closer than this to the last point kept. */
const STROKE_STEP = 5;

/** The pointer is down: the stroke follows it, unsnapped, until the release. */
export class Stroking extends ShapeState {
  readonly id = 'stroking';
  readonly held = true;

  constructor(
    private readonly tool: DrawingTool<DrawingStates>,
    private readonly release: (points: Point[]) => void,
  ) {
    super();
  }

  pointerMove(event: ToolPointerEvent): void {
    const last = this.points[this.points.length - 1];
    const kept = pointDistance(last, event.world) > STROKE_STEP;
    if (kept) this.points.push(event.world);
    // the preview's end follows the pointer between kept points
    const points = kept ? [...this.points] : [...this.points, event.world];
    this.tool.context.setPreview(polylinePreview(points, this.tool.defaults, this.tool.previewView(event.zoom), true));
  }

  pointerUp(): void {
    this.release([...this.points]);
  }

  finish(): void {
    this.tool.completeShape([...this.points]);
  }
}
