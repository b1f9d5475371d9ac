// Counts: every press adds one counted point to the same count markup.
import { pointOf, type ToolContext, type ToolPointerEvent } from '../toolEvents';
import { DrawingTool } from './drawingTool';
import { WaitingForPress } from './waitingForPress';

export type CountStates = { waiting: WaitingForPress };

export class CountTool extends DrawingTool<CountStates> {
  readonly id = 'count';

  constructor(context: ToolContext) {
    super(context, (tool) => ({ waiting: new WaitingForPress((event) => (tool as CountTool).countAt(event)) }));
  }

  /** The point joins the markup's first path; nothing stays in progress. */
  private countAt(event: ToolPointerEvent): void {
    if (!this.markupForPress()) return;
    const markup = this.activeOnPage();
    if (!markup) return;
    const [first = [], ...rest] = markup.paths;
    this.storePaths([[...first, pointOf(event)], ...rest]);
  }
}
