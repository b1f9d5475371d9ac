import type { Point } from '../../model/geometry';
import type { Markup } from '../../model/markup';
import { moveSelectedParts, type Offset } from '../../model/markupEdits';
import type { ToolPointerEvent } from '../toolEvents';
import { ToolState } from '../toolState';
import { editPreview } from './editPreview';
import { selectedMarkups } from './handles';
import { selectionView } from './selectionQueries';
import type { SelectTool } from './selectTool';

/** These jump on release; the others follow the pointer as a preview. */
const NOT_PREVIEWED = new Set(['count', 'legend', 'highlight']);

/** Dragging the whole selection: one undo step, and nothing when released where it began. */
export class SelectMovingSelection extends ToolState<{ start: Point }> {
  readonly id = 'movingSelection';
  readonly historyBatch = 'moveSelectionBatch';
  private start: Point = { x: 0, y: 0 };
  /** What the drag moves, found once at its start rather than on every move. */
  private moving: Markup[] = [];

  constructor(private readonly tool: SelectTool) {
    super();
  }

  enter({ start }: { start: Point }): void {
    this.start = start;
    this.moving = selectedMarkups(selectionView(this.tool.context.store.getState())).filter((m) => !NOT_PREVIEWED.has(m.type));
    this.tool.context.setCursor('move');
  }

  exit(): void {
    this.moving = [];
    this.tool.context.setPreview(null);
    this.tool.context.setCursor(null);
  }

  pointerMove(event: ToolPointerEvent): void {
    this.tool.context.setPreview(this.preview(this.offsetTo(event.world)));
  }

  pointerUp(event: ToolPointerEvent): void {
    const offset = this.offsetTo(event.world);
    if (offset.x !== 0 || offset.y !== 0) this.tool.context.store.getState().moveSelection(offset);
    this.tool.transition('idle', undefined);
  }

  private offsetTo(at: Point): Offset {
    return { x: at.x - this.start.x, y: at.y - this.start.y };
  }

  private preview(offset: Offset) {
    const state = this.tool.context.store.getState();
    const edits = this.moving.map((before) => ({
      before,
      after: moveSelectedParts(before, offset, state.selectedPointIndices[before.id], state.selectedShapeIndices[before.id]),
    }));
    return editPreview(edits);
  }
}
