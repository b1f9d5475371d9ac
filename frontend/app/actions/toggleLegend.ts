import { List } from 'lucide-react';
import type { Action } from '../../ui/action';

export const toggleLegend: Action = {
  id: 'toggleLegend',
  label: 'Toggle Legend',
  icon: List,
  enabled: (state) => state.currentProject !== null,
  pressed: (state) => (state.currentPageId ? state.hasLegendForPage(state.currentPageId) : false),
  run: ({ store }) => store.getState().toggleLegend(),
};
