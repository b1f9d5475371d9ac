// What the select tool reads from the store: the page's markups, its scale
// and the selection as the hit tests take them.
import { DEFAULT_PAGE_ID, type Markup } from '../../model/markup';
import type { AppState } from '../../store/storeTypes';
import type { SelectionView } from './handles';
import type { HitScene, LabelLookup } from './hitTest';

export function pageMarkupsOf(state: AppState): readonly Markup[] {
  const list = state.currentProject?.markups?.[state.currentPageId ?? DEFAULT_PAGE_ID];
  return Array.isArray(list) ? list : [];
}

export function pixelsPerFootOf(state: AppState): number {
  return state.getPageScale(state.currentPageId ?? DEFAULT_PAGE_ID).pixelsPerFoot;
}

export function selectionView(state: AppState): SelectionView {
  return { markups: pageMarkupsOf(state), selectedIds: state.selectedMarkupIds, selectedShapes: state.selectedShapeIndices };
}

export function hitScene(state: AppState, zoom: number, labelAt?: LabelLookup): HitScene {
  return { markups: pageMarkupsOf(state), zoom, pixelsPerFoot: pixelsPerFootOf(state), labelAt };
}

/** The list with the index added when absent, removed when present. */
export function toggled(list: readonly number[] | undefined, index: number): number[] {
  const current = list ?? [];
  return current.includes(index) ? current.filter((i) => i !== index) : [...current, index];
}
