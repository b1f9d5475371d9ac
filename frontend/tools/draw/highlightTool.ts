// Highlights: a press makes the highlight, the drag spans its rectangle, and
// the release stores it, or drops it when the drag was too short to mean one.
import { pointDistance, type Point } from '../../model/geometry';
import type { ToolContext, ToolPointerEvent } from '../toolEvents';
import { DrawingTool } from './drawingTool';
import { HighlightDragging } from './highlightDragging';
import { currentPageOf, newMarkupRecord } from './markupChoice';
import { rectangleCorners } from './shapes';
import { WaitingForPress } from './waitingForPress';

/** Shorter drags, in screen pixels, are clicks. */
const MIN_DRAG_PX = 10;

export type HighlightStates = { waiting: WaitingForPress; dragging: HighlightDragging };

export class HighlightTool extends DrawingTool<HighlightStates> {
  readonly id = 'highlight';

  constructor(context: ToolContext) {
    super(context, (tool) => {
      const highlight = tool as HighlightTool;
      return {
        waiting: new WaitingForPress((event) => highlight.startHighlight(event)),
        dragging: new HighlightDragging(highlight, (start, event) => highlight.endHighlight(start, event)),
      };
    });
  }

  private startHighlight(event: ToolPointerEvent): void {
    if (!this.app.currentProject) return;
    this.adopt(newMarkupRecord('highlight', currentPageOf(this.app), this.defaults));
    this.transition('dragging', { first: event.world });
  }

  private endHighlight(start: Point, event: ToolPointerEvent): void {
    this.endShape();
    const markup = this.activeOnPage();
    if (!markup) return;
    if (pointDistance(start, event.world) * event.zoom < MIN_DRAG_PX) {
      this.deleteActive();
      return;
    }
    const properties = markup.properties ?? structuredClone(this.defaults);
    this.dropActiveMarkup();
    this.own(() => {
      this.app.updateMarkup(markup.id, { paths: [rectangleCorners(start, event.world)], properties });
      this.app.setSelectedMarkupIds([markup.id]);
      this.app.setActiveTool('select');
    });
  }
}
