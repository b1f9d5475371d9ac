import type { CoreChannel } from '../../platform/coreCommands';
import { pointDistance, type Point } from '../../model/geometry';
import { DEFAULT_PAGE_ID } from '../../model/markup';
import type { ToolPointerEvent } from '../toolEvents';
import { ToolState } from '../toolState';
import { boxFromCorners, selectInBox } from './boxSelect';
import { CLICK_SLOP_PX } from './pointing';
import { pageMarkupsOf, pixelsPerFootOf } from './selectionQueries';
import type { SelectTool } from './selectTool';
import type { Bounds } from '../../project/rect';

/** Dragging a selection rectangle from a press on empty canvas. */
export class SelectBoxSelecting extends ToolState<{ start: Point }> {
  readonly id = 'boxSelecting';
  private start: Point = { x: 0, y: 0 };

  constructor(private readonly tool: SelectTool) {
    super();
  }

  enter({ start }: { start: Point }): void {
    this.start = start;
  }

  exit(): void {
    this.tool.context.setPreview(null);
  }

  pointerMove(event: ToolPointerEvent): void {
    this.tool.context.setPreview({ kind: 'selectBox', box: boxFromCorners(this.start, event.world) });
  }

  pointerUp(event: ToolPointerEvent): void {
    const store = this.tool.context.store.getState();
    if (pointDistance(this.start, event.world) * event.zoom < CLICK_SLOP_PX) store.setSelection([]);
    else void this.select(boxFromCorners(this.start, event.world), event.zoom, this.tool.pressSeq);
    this.tool.transition('idle', undefined);
  }

  /** Applied when the core's index answers, unless a newer press came meanwhile. */
  private async select(box: Bounds, zoom: number, seq: number): Promise<void> {
    const candidates = await visibleIds(this.tool.context.core, this.tool.context.store.getState().currentPageId ?? DEFAULT_PAGE_ID, box);
    if (seq !== this.tool.pressSeq) return;
    const state = this.tool.context.store.getState();
    const found = selectInBox(box, {
      markups: pageMarkupsOf(state),
      zoom,
      pixelsPerFoot: pixelsPerFootOf(state),
      candidates,
      selectedPoints: state.selectedPointIndices,
    });
    state.setSelection(found.ids, found.points, found.shapes);
  }
}

async function visibleIds(core: Pick<CoreChannel, 'getVisibleMarkups'>, pageId: string, box: Bounds): Promise<Set<string>> {
  try {
    const found = await core.getVisibleMarkups({ pageId, minX: box.x, minY: box.y, maxX: box.x + box.w, maxY: box.y + box.h });
    const ids = (Array.isArray(found) ? (found as unknown[]) : []).map((m) => (typeof m === 'string' ? m : (m as { id?: unknown })?.id));
    return new Set(ids.filter((id): id is string => typeof id === 'string'));
  } catch (error) {
    console.warn('[BoxSelect] R-Tree viewport query failed, falling back to full scan:', error);
    return new Set();
  }
}
