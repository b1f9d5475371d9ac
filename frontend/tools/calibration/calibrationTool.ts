// Calibration: two presses give a line on the page, the user types its real
// length, and the page gets the scale that makes the two agree.
import { Tool } from '../toolState';
import type { ToolContext } from '../toolEvents';
import { CalibrationIdle } from './idle';
import { CalibrationMeasuring } from './measuring';
import { CalibrationAwaitingLength } from './awaitingLength';

export type CalibrationStates = {
  idle: CalibrationIdle;
  measuring: CalibrationMeasuring;
  awaitingLength: CalibrationAwaitingLength;
};

export class CalibrationTool extends Tool<CalibrationStates> {
  readonly id = 'calibration';

  constructor(context: ToolContext) {
    super(
      context,
      (tool) => ({
        idle: new CalibrationIdle(tool),
        measuring: new CalibrationMeasuring(tool),
        awaitingLength: new CalibrationAwaitingLength(tool),
      }),
      'idle',
    );
  }

  /** The measured line's length while the dialog asks for its real length, else null. */
  get pendingDistance(): number | null {
    return this.stateId === 'awaitingLength' ? this.states.awaitingLength.distance : null;
  }
}
