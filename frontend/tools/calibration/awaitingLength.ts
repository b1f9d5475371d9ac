import { calibrationInput, type CalibrationUnit } from '../../model/calibration';
import { ToolState, type Tool } from '../toolState';
import type { CalibrationStates } from './calibrationTool';

/** The line is drawn; the dialog asks for its real length. */
export class CalibrationAwaitingLength extends ToolState<{ distance: number }> {
  readonly id = 'awaitingLength';
  distance = 0;

  constructor(private readonly tool: Tool<CalibrationStates>) {
    super();
  }

  enter({ distance }: { distance: number }): void {
    this.distance = distance;
  }

  /** Applies a typed length; answers false, changing nothing, while the text is no positive length. */
  submit(text: string, unit: CalibrationUnit): boolean {
    const parsed = calibrationInput(text, unit);
    const store = this.tool.context.store.getState();
    if (!parsed || !store.currentPageId) return false;
    store.calibratePage(store.currentPageId, this.distance, parsed.value, parsed.unit);
    this.close();
    return true;
  }

  cancel(): void {
    this.close();
  }

  /** However the dialog closes, calibration ends. */
  close(): void {
    this.tool.context.store.getState().setIsCalibrating(false);
  }
}
