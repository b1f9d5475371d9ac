// Notes: the first press is the arrow's tip, the second the text's anchor;
// then the text dialog opens and the selection tool takes over.
import type { Point } from '../../model/markup';
import { pointOf, type InterruptReason, type ToolContext, type ToolPointerEvent } from '../toolEvents';
import { AwaitingNoteText } from './awaitingNoteText';
import { DrawingTool } from './drawingTool';
import { PlacingSecondEnd } from './placingSecondEnd';
import { WaitingForPress } from './waitingForPress';

export type NoteStates = { waiting: WaitingForPress; secondEnd: PlacingSecondEnd; awaitingText: AwaitingNoteText };

export class NoteTool extends DrawingTool<NoteStates> {
  readonly id = 'note';

  constructor(context: ToolContext) {
    super(context, (tool) => {
      const note = tool as NoteTool;
      return {
        waiting: new WaitingForPress((event) => note.startShape(event)),
        secondEnd: new PlacingSecondEnd(note, (tip, anchor) => note.placeNote(tip, anchor)),
        awaitingText: new AwaitingNoteText(note),
      };
    });
  }

  /** The note whose text the dialog asks for, or null. */
  get pendingNoteId(): string | null {
    return this.stateId === 'awaitingText' ? this.states.awaitingText.noteId : null;
  }

  /** The dialog outlasts the tool change that follows the note and whatever else happens while it is open. */
  interrupt(reason: InterruptReason): void {
    if (this.pendingNoteId === null) super.interrupt(reason);
  }

  private startShape(event: ToolPointerEvent): void {
    if (this.markupForPress()) this.transition('secondEnd', { first: pointOf(event) });
  }

  private placeNote(tip: Point, anchor: Point): void {
    const id = this.activeOnPage()?.id;
    if (!id || !this.appendShape([tip, anchor])) return;
    this.dropActiveMarkup();
    this.transition('awaitingText', { noteId: id });
    this.own(() => this.app.setActiveTool('select'));
  }
}
