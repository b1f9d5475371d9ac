// Finishing a cut-out: the polygon becomes a hole of its parent area.
import type { StoreApi } from 'zustand';
import { holeIndicesOf, measureMarkup, type Point } from '../../store/markup';
import type { AppState } from '../../store/storeTypes';
import { currentPageOf, markupOnPage } from './markupChoice';

const HOLE_MINIMUM = 3;

/** Adds the points as a hole of the area being cut, when there are enough, and ends the cut-out either way. */
export function finishCutout(store: StoreApi<AppState>, points: Point[]): void {
  const state = store.getState();
  const parent = markupOnPage(state.currentProject, currentPageOf(state), state.cutoutParentId);
  if (parent && points.length >= HOLE_MINIMUM) {
    const paths = [...parent.paths, points];
    const holeIndices = [...holeIndicesOf(parent.properties), paths.length - 1];
    state.updateMarkup(parent.id, { paths, properties: measureMarkup(paths, 'area', { ...parent.properties, holeIndices }) });
  }
  store.getState().cancelCutout();
}
