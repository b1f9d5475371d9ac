import type { Point } from '../../project/markupTypes';
import { ToolState, type Tool } from '../toolState';
import { pointOf, type ToolPointerEvent } from '../toolEvents';
import type { CalibrationStates } from './calibrationTool';

const LINE_WIDTH = 2;
const LINE_COLOR = '#3b82f6';

/** One end placed: the line follows the pointer until the second press. */
export class CalibrationMeasuring extends ToolState<{ start: Point }> {
  readonly id = 'measuring';
  private start: Point = { x: 0, y: 0 };

  constructor(private readonly tool: Tool<CalibrationStates>) {
    super();
  }

  enter({ start }: { start: Point }): void {
    this.start = start;
  }

  pointerMove(event: ToolPointerEvent): void {
    this.tool.context.setPreview({ kind: 'line', from: this.start, to: pointOf(event), width: LINE_WIDTH, color: LINE_COLOR });
  }

  pointerDown(event: ToolPointerEvent): void {
    if (event.button !== 0) return;
    const end = pointOf(event);
    const distance = Math.hypot(end.x - this.start.x, end.y - this.start.y);
    this.tool.context.setPreview(null);
    this.tool.transition('awaitingLength', { distance });
  }
}
