import { SaveAll } from 'lucide-react';
import type { Action } from '../../ui/action';

export const saveProjectAs: Action = {
  id: 'saveProjectAs',
  label: 'Save As',
  icon: SaveAll,
  enabled: (state) => state.currentProject !== null,
  run: ({ store }) => store.getState().saveProjectAs(),
  chords: [{ key: 's', ctrl: true, shift: true, ignoreRepeat: true, preventDefault: true, log: '[Hotkeys] Save As triggered (Ctrl+Shift+S)' }],
};
