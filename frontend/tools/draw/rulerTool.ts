// Rulers: two presses make one ruler markup; the next two make another.
import { pointDistance, type Point } from '../../model/geometry';
import { pointOf, type ToolContext, type ToolPointerEvent } from '../toolEvents';
import { DrawingTool } from './drawingTool';
import { PlacingSecondEnd } from './placingSecondEnd';
import { WaitingForPress } from './waitingForPress';

/** Rulers shorter than this are slips of the hand. */
const MIN_RULER_LENGTH = 0.1;

export type RulerStates = { waiting: WaitingForPress; secondEnd: PlacingSecondEnd };

export class RulerTool extends DrawingTool<RulerStates> {
  readonly id = 'ruler';

  constructor(context: ToolContext) {
    super(context, (tool) => {
      const ruler = tool as RulerTool;
      return {
        waiting: new WaitingForPress((event) => ruler.startShape(event)),
        secondEnd: new PlacingSecondEnd(ruler, (a, b) => ruler.placeRuler(a, b)),
      };
    });
  }

  private startShape(event: ToolPointerEvent): void {
    if (this.markupForPress()) this.transition('secondEnd', { first: pointOf(event) });
  }

  /** The ruler's length is worked out when it is drawn, so its properties stay as they are. */
  private placeRuler(a: Point, b: Point): void {
    const id = this.activeOnPage()?.id;
    if (id && pointDistance(a, b) > MIN_RULER_LENGTH) this.own(() => this.app.updateMarkup(id, { paths: [[a, b]] }));
    else this.deleteActive();
    this.dropActiveMarkup();
  }
}
