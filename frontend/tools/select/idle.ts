import type { ToolPointerEvent } from '../toolEvents';
import { ToolState } from '../toolState';
import { handleAt, hoverVertexAt, vertexAt, type VertexGrab } from './handles';
import { hitTest, type Hit } from './hitTest';
import { hitScene, selectionView, toggled } from './selectionQueries';
import type { SelectTool } from './selectTool';

/** Nothing pressed: hovering marks a grabbable vertex; a press picks what it lands on. */
export class SelectIdle extends ToolState {
  readonly id = 'idle';
  private hovering = false;

  constructor(private readonly tool: SelectTool) {
    super();
  }

  exit(): void {
    this.clearHover();
  }

  pointerMove(event: ToolPointerEvent): void {
    const grab = hoverVertexAt(selectionView(this.store()), event.world, event.zoom);
    if (grab) {
      this.hovering = true;
      this.tool.context.setPreview({ kind: 'hoverVertex', at: grab.point });
      this.tool.context.setCursor('crosshair');
    } else {
      this.clearHover();
    }
  }

  /** Nothing is hovered once the pointer is off the canvas. */
  pointerLeave(): void {
    this.clearHover();
  }

  pointerDown(event: ToolPointerEvent): void {
    if (event.button !== 0) return;
    const state = this.store();
    const view = selectionView(state);
    const handle = handleAt(view, event.world, event.zoom);
    if (handle) {
      this.tool.transition('resizing', { ...handle, start: event.world });
      return;
    }
    const vertex = vertexAt(view, event.world, event.zoom);
    if (vertex) {
      this.grabVertex(vertex, event);
      return;
    }
    if (state.activeTool !== 'select') return;
    const hit = hitTest(event.world, hitScene(state, event.zoom, this.tool.labelAt));
    if (!hit) this.tool.transition('pointing', { start: event.world });
    else if (event.shiftKey) this.toggleIntoSelection(hit);
    else {
      if (!this.pressKeepsSelection(hit)) this.selectAlone(hit);
      this.tool.transition('movingSelection', { start: event.world });
    }
  }

  private grabVertex(vertex: VertexGrab, event: ToolPointerEvent): void {
    const state = this.store();
    if (event.shiftKey) {
      const points = { ...state.selectedPointIndices, [vertex.markupId]: toggled(state.selectedPointIndices[vertex.markupId], vertex.pointIndex) };
      state.setSelection(state.selectedMarkupIds, points, state.selectedShapeIndices);
    } else {
      state.setSelection([vertex.markupId], { [vertex.markupId]: [vertex.pointIndex] }, {});
    }
    this.tool.transition('draggingVertex', { ...vertex, start: event.world });
  }

  /** A press on what is already selected drags the whole selection as it stands. */
  private pressKeepsSelection(hit: Hit): boolean {
    const state = this.store();
    if (!state.selectedMarkupIds.includes(hit.markupId)) return false;
    const points = state.selectedPointIndices[hit.markupId];
    const shapes = state.selectedShapeIndices[hit.markupId];
    const pointKept = hit.pointIndex === undefined || (points ?? []).includes(hit.pointIndex);
    const shapeKept = hit.pathIndex === undefined || !shapes || shapes.length === 0 || shapes.includes(hit.pathIndex);
    return pointKept && shapeKept;
  }

  private selectAlone(hit: Hit): void {
    const id = hit.markupId;
    const points = hit.pointIndex !== undefined ? { [id]: [hit.pointIndex] } : {};
    const shapes = hit.pointIndex === undefined && hit.pathIndex !== undefined ? { [id]: [hit.pathIndex] } : {};
    this.store().setSelection([id], points, shapes);
  }

  /** Shift+click never drops a markup; it toggles the point or path it hit. */
  private toggleIntoSelection(hit: Hit): void {
    const state = this.store();
    const id = hit.markupId;
    let points = state.selectedPointIndices;
    let shapes = state.selectedShapeIndices;
    if (hit.pointIndex !== undefined) points = { ...points, [id]: toggled(points[id], hit.pointIndex) };
    else if (hit.pathIndex !== undefined) shapes = { ...shapes, [id]: toggled(shapes[id], hit.pathIndex) };
    const ids = state.selectedMarkupIds.includes(id) ? state.selectedMarkupIds : [...state.selectedMarkupIds, id];
    state.setSelection(ids, points, shapes);
  }

  private clearHover(): void {
    if (!this.hovering) return;
    this.hovering = false;
    this.tool.context.setPreview(null);
    this.tool.context.setCursor(null);
  }

  private store() {
    return this.tool.context.store.getState();
  }
}
