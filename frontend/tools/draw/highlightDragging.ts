import type { Point } from '../../model/markup';
import type { ToolPointerEvent } from '../toolEvents';
import { ShapeState, type DrawingStates, type DrawingTool } from './drawingTool';
import { highlightPreview } from './preview';
import { rectangleCorners } from './shapes';

/** The highlight's first corner is down; the rectangle follows the pointer, unsnapped, until the release. */
export class HighlightDragging extends ShapeState {
  readonly id = 'dragging';
  readonly held = true;

  constructor(
    private readonly tool: DrawingTool<DrawingStates>,
    private readonly release: (start: Point, event: ToolPointerEvent) => void,
  ) {
    super();
  }

  /** The length badge measures lines, not highlights. */
  lastPointInProgress(): Point | null {
    return null;
  }

  pointerMove(event: ToolPointerEvent): void {
    this.tool.context.setPreview(highlightPreview(rectangleCorners(this.points[0], event.world), this.tool.defaults));
  }

  pointerUp(event: ToolPointerEvent): void {
    this.release(this.points[0], event);
  }
}
