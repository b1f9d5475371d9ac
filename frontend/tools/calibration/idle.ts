import { ToolState, type Tool } from '../toolState';
import { pointOf, type ToolPointerEvent } from '../toolEvents';
import type { CalibrationStates } from './calibrationTool';

/** Waiting for the line's first end. */
export class CalibrationIdle extends ToolState {
  readonly id = 'idle';

  constructor(private readonly tool: Tool<CalibrationStates>) {
    super();
  }

  pointerDown(event: ToolPointerEvent): void {
    if (event.button === 0) this.tool.transition('measuring', { start: pointOf(event) });
  }
}
