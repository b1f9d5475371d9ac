// Finishing a cut-out: the polygon becomes a hole of its parent area.
import type { StoreApi } from 'zustand';
import { holeIndicesOf, measureMarkup, type Point } from '../../model/markup';
import type { AppState } from '../../store/storeTypes';
import { tellShapeNotKept } from './drawingTool';
import { currentPageOf, markupOnPage } from './markupChoice';
import { droppedShapeReason, measuresNothing } from './shapes';

const HOLE_MINIMUM = 3;

/** Adds the points as a hole of the area being cut, when they enclose an area, and ends the cut-out either way. */
export function finishCutout(store: StoreApi<AppState>, points: Point[]): void {
  const state = store.getState();
  const parent = markupOnPage(state.currentProject, currentPageOf(state), state.cutoutParentId);
  const encloses = points.length >= HOLE_MINIMUM && !measuresNothing('area', points);
  if (parent && !encloses && points.length > 1) {
    tellShapeNotKept(points.length < HOLE_MINIMUM ? `A cut-out needs at least ${HOLE_MINIMUM} points.` : droppedShapeReason('area', points.length));
  }
  if (parent && encloses) {
    const paths = [...parent.paths, points];
    const holeIndices = [...holeIndicesOf(parent.properties), paths.length - 1];
    state.updateMarkup(parent.id, { paths, properties: measureMarkup(paths, 'area', { ...parent.properties, holeIndices }) });
  }
  store.getState().cancelCutout();
}
