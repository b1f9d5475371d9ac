import { Search } from 'lucide-react';
import type { Action } from '../../ui/action';

/** The title bar's button gives way to the search panel until it closes. */
export const openSearch: Action = {
  id: 'openSearch',
  label: 'Search (Ctrl+F)',
  icon: Search,
  enabled: (state) => state.currentProject !== null,
  run: ({ store }) => store.getState().setIsSearchOpen(true),
  chords: [{ key: 'f', ctrl: true, alt: false, shift: false, preventDefault: true }],
};
