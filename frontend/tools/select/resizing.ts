import type { Point } from '../../model/geometry';
import type { Markup } from '../../model/markup';
import type { ToolPointerEvent } from '../toolEvents';
import { ToolState } from '../toolState';
import { boxPath, minimumSize, resizeCursor, resizedBox, type HandleGrab } from './handles';
import { pageMarkupsOf } from './selectionQueries';
import type { SelectTool } from './selectTool';
import type { Bounds } from '../../project/rect';

export interface ResizeStart extends HandleGrab {
  start: Point;
}

/** Dragging a box handle of a legend or highlight; one update on release. */
export class SelectResizing extends ToolState<ResizeStart> {
  readonly id = 'resizing';
  private markup: Markup | null = null;
  private handle = 0;
  private original: Bounds = { x: 0, y: 0, w: 0, h: 0 };
  private box: Bounds = { x: 0, y: 0, w: 0, h: 0 };
  private last: Point = { x: 0, y: 0 };
  private minimum = { w: 0, h: 0 };

  constructor(private readonly tool: SelectTool) {
    super();
  }

  enter({ markupId, handle, box, start }: ResizeStart): void {
    const state = this.tool.context.store.getState();
    const markups = pageMarkupsOf(state);
    this.markup = markups.find((m) => m.id === markupId) ?? null;
    this.handle = handle;
    this.original = box;
    this.box = box;
    this.last = start;
    this.minimum = this.markup ? minimumSize(this.markup, markups) : { w: 0, h: 0 };
    this.tool.context.setCursor(resizeCursor(handle));
  }

  exit(): void {
    this.tool.context.setPreview(null);
    this.tool.context.setCursor(null);
  }

  pointerMove(event: ToolPointerEvent): void {
    if (!this.markup) return;
    this.box = resizedBox(this.box, this.handle, event.world.x - this.last.x, event.world.y - this.last.y, this.minimum);
    this.last = event.world;
    this.tool.context.setPreview({ kind: 'resizeBox', box: this.box, markup: this.markup });
  }

  pointerUp(): void {
    const { markup, box, original } = this;
    const changed = box.x !== original.x || box.y !== original.y || box.w !== original.w || box.h !== original.h;
    if (markup && changed) this.tool.context.store.getState().updateMarkup(markup.id, { paths: [boxPath(box)] });
    this.tool.transition('idle', undefined);
  }
}
