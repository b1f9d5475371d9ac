import { pointDistance, type Point } from '../../model/geometry';
import type { ToolPointerEvent } from '../toolEvents';
import { ToolState } from '../toolState';
import type { SelectTool } from './selectTool';

/** A release closer than this to the press (screen pixels) is a click. */
export const CLICK_SLOP_PX = 5;

/** Pressed on empty canvas; the box shows once the pointer has left the click's reach. */
export class SelectPointing extends ToolState<{ start: Point }> {
  readonly id = 'pointing';
  private start: Point = { x: 0, y: 0 };

  constructor(private readonly tool: SelectTool) {
    super();
  }

  enter({ start }: { start: Point }): void {
    this.start = start;
  }

  pointerMove(event: ToolPointerEvent): void {
    if (pointDistance(this.start, event.world) * event.zoom < CLICK_SLOP_PX) return;
    this.tool.transition('boxSelecting', { start: this.start });
    this.tool.pointerMove(event);
  }

  /** The box decides whether the release was a click. */
  pointerUp(event: ToolPointerEvent): void {
    this.tool.transition('boxSelecting', { start: this.start });
    this.tool.pointerUp(event);
  }
}
