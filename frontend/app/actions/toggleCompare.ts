import { Columns2 } from 'lucide-react';
import type { Action } from '../../ui/action';

export const toggleCompare: Action = {
  id: 'toggleCompare',
  label: 'Compare pages',
  icon: Columns2,
  enabled: (state) => state.currentProject !== null && state.currentPageId !== null,
  pressed: (state) => state.compare.active,
  run({ store }) {
    const state = store.getState();
    if (state.compare.active) state.stopCompare();
    else state.startCompare();
  },
};
