import { moveOneVertex, type Offset } from '../../model/markupEdits';
import type { Point } from '../../model/geometry';
import type { ToolPointerEvent } from '../toolEvents';
import { ToolState } from '../toolState';
import { editPreview } from './editPreview';
import type { VertexGrab } from './handles';
import { pageMarkupsOf } from './selectionQueries';
import type { SelectTool } from './selectTool';

export interface VertexDragStart extends VertexGrab {
  start: Point;
}

/** Dragging one vertex of a selected markup, whatever tool is active; afterwards the select tool is. */
export class SelectDraggingVertex extends ToolState<VertexDragStart> {
  readonly id = 'draggingVertex';
  readonly historyBatch = 'moveVertexBatch';
  private grab: VertexDragStart = { markupId: '', pathIndex: 0, pointIndex: 0, point: { x: 0, y: 0 }, start: { x: 0, y: 0 } };

  constructor(private readonly tool: SelectTool) {
    super();
  }

  enter(grab: VertexDragStart): void {
    this.grab = grab;
    this.tool.context.setCursor('crosshair');
  }

  exit(): void {
    this.tool.context.setPreview(null);
    this.tool.context.setCursor(null);
  }

  pointerMove(event: ToolPointerEvent): void {
    const before = pageMarkupsOf(this.tool.context.store.getState()).find((m) => m.id === this.grab.markupId);
    if (!before) return;
    const after = moveOneVertex(before, this.grab.pathIndex, this.grab.pointIndex, this.offsetTo(event.world)) ?? before;
    this.tool.context.setPreview(editPreview([{ before, after }]));
  }

  pointerUp(event: ToolPointerEvent): void {
    const offset = this.offsetTo(event.world);
    const moved = offset.x !== 0 || offset.y !== 0;
    const { markupId, pathIndex, pointIndex } = this.grab;
    if (moved) this.tool.context.store.getState().moveVertex(markupId, pathIndex, pointIndex, offset);
    this.tool.transition('idle', undefined);
    if (moved) this.endDrawing();
  }

  /** The vertex was grabbed instead of a drawing tool's point: drawing and recording end. */
  private endDrawing(): void {
    const state = this.tool.context.store.getState();
    if (state.recordingMarkupId) state.setRecordingMarkupId(null);
    if (state.activeTool !== 'select') state.setActiveTool('select');
  }

  private offsetTo(at: Point): Offset {
    return { x: at.x - this.grab.start.x, y: at.y - this.grab.start.y };
  }
}
