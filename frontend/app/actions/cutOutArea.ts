import { Scissors } from 'lucide-react';
import type { AppState } from '../../store/storeTypes';
import type { Action } from '../../ui/action';

/** The area to cut a hole out of: the one selected markup of the page, when it is an area. */
function selectedArea(state: AppState): string | null {
  if (state.selectedMarkupIds.length !== 1) return null;
  const [id] = state.selectedMarkupIds;
  const page = state.currentProject?.markups[state.currentPageId ?? 'default'] ?? [];
  return page.some((m) => m.id === id && m.type === 'area') ? id : null;
}

/** X starts the same cut-out as the canvas menu's "Cut Out Area". */
export const cutOutArea: Action = {
  id: 'cutOutArea',
  label: 'Cut Out Area',
  icon: Scissors,
  enabled: (state) => selectedArea(state) !== null,
  run({ store }) {
    const id = selectedArea(store.getState());
    if (id) store.getState().startCutout(id);
  },
  chords: [{ key: 'x', ctrl: false, alt: false, shift: false, ignoreRepeat: true }],
};
