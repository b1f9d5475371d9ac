import { ToolState } from '../toolState';
import type { ToolPointerEvent } from '../toolEvents';

/** No shape in progress: a primary press starts one, the way the tool says. */
export class WaitingForPress extends ToolState {
  readonly id = 'waiting';

  constructor(private readonly press: (event: ToolPointerEvent) => void) {
    super();
  }

  pointerDown(event: ToolPointerEvent): void {
    if (event.button === 0) this.press(event);
  }
}
