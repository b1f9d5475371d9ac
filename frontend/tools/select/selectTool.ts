// The select tool: picks markups by click, Shift+click and box, drags the
// selection, its vertices and the box handles of legends and highlights.
// Handles and vertices of selected markups answer with every tool.
import type { ToolContext, ToolPointerEvent } from '../toolEvents';
import { Tool } from '../toolState';
import { SelectBoxSelecting } from './boxSelecting';
import { SelectDraggingVertex } from './draggingVertex';
import { handleAt, vertexAt } from './handles';
import type { LabelLookup } from './hitTest';
import { SelectIdle } from './idle';
import { SelectMovingSelection } from './movingSelection';
import { SelectPointing } from './pointing';
import { SelectResizing } from './resizing';
import { selectionView } from './selectionQueries';

export type SelectStates = {
  idle: SelectIdle;
  pointing: SelectPointing;
  movingSelection: SelectMovingSelection;
  draggingVertex: SelectDraggingVertex;
  resizing: SelectResizing;
  boxSelecting: SelectBoxSelecting;
};

export class SelectTool extends Tool<SelectStates> {
  readonly id = 'select';
  /** Counts presses, so that a box query that answers late cannot undo a newer click. */
  pressSeq = 0;
  /** The canvas's text labels, when a canvas shows them. */
  labelAt: LabelLookup | undefined;

  constructor(context: ToolContext) {
    super(
      context,
      (base) => {
        const tool = base as SelectTool;
        return {
          idle: new SelectIdle(tool),
          pointing: new SelectPointing(tool),
          movingSelection: new SelectMovingSelection(tool),
          draggingVertex: new SelectDraggingVertex(tool),
          resizing: new SelectResizing(tool),
          boxSelecting: new SelectBoxSelecting(tool),
        };
      },
      'idle',
    );
  }

  pointerDown(event: ToolPointerEvent): void {
    this.pressSeq++;
    super.pointerDown(event);
  }

  claimsPress(event: ToolPointerEvent): boolean {
    if (event.button !== 0) return false;
    const view = selectionView(this.context.store.getState());
    return !!handleAt(view, event.world, event.zoom) || !!vertexAt(view, event.world, event.zoom);
  }
}
