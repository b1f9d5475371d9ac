import { ToolState } from '../toolState';
import { markupAnywhere } from './markupChoice';
import type { NoteTool } from './noteTool';

function isBlank(text: unknown): boolean {
  return typeof text !== 'string' || text.trim() === '';
}

/** The note is placed; its text dialog is open. A note that closes without text is removed. */
export class AwaitingNoteText extends ToolState<{ noteId: string }> {
  readonly id = 'awaitingText';
  noteId = '';

  constructor(private readonly tool: NoteTool) {
    super();
  }

  enter({ noteId }: { noteId: string }): void {
    this.noteId = noteId;
  }

  /** Stores the text as typed when it is not blank, and closes the dialog. */
  submit(text: string): void {
    if (!isBlank(text)) this.tool.context.store.getState().updateMarkup(this.noteId, { text });
    this.close();
  }

  close(): void {
    const store = this.tool.context.store.getState();
    const note = markupAnywhere(store.currentProject, this.noteId);
    if (note && isBlank(note.properties?.text)) store.deleteMarkup(note.id);
    this.tool.transition('waiting', undefined);
    // the note and its text are one undo step
    this.tool.closeGesture('complete');
  }
}
