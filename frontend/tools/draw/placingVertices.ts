import type { Point } from '../../model/markup';
import { pointOf, type ToolPointerEvent, type ToolPreview } from '../toolEvents';
import { ShapeState, type DrawingStates, type DrawingTool } from './drawingTool';

export interface VertexRules {
  /** Whether each press picks the markup it adds to; a cut-out adds to its parent instead. */
  choosesMarkup: boolean;
  /** Ends the shape at a press instead of adding a vertex, when the press calls for it; answers whether it did. */
  endsShape?(points: readonly Point[], event: ToolPointerEvent): boolean;
  /** The preview of the points so far with the pointer as the next vertex. */
  preview(points: Point[], event: ToolPointerEvent): ToolPreview | null;
  finish(points: Point[]): void;
}

/** A polygon or polyline taking one vertex a press until it is finished. */
export class PlacingVertices extends ShapeState {
  constructor(
    readonly id: string,
    private readonly tool: DrawingTool<DrawingStates>,
    private readonly rules: VertexRules,
  ) {
    super();
  }

  pointerDown(event: ToolPointerEvent): void {
    if (event.button !== 0) return;
    if (this.rules.endsShape?.(this.points, event)) return;
    if (this.rules.choosesMarkup) this.tool.markupForPress();
    this.points.push(pointOf(event));
    this.showPreview(event);
  }

  pointerMove(event: ToolPointerEvent): void {
    this.showPreview(event);
  }

  finish(): void {
    this.rules.finish([...this.points]);
  }

  private showPreview(event: ToolPointerEvent): void {
    this.tool.context.setPreview(this.rules.preview([...this.points, pointOf(event)], event));
  }
}
