import { Magnet } from 'lucide-react';
import type { Action } from '../../ui/action';

export const toggleSnap: Action = {
  id: 'toggleSnap',
  label: (state) => `Snap to point: ${state.preferences.snapEnabled ? 'ON' : 'OFF'} (S)`,
  icon: Magnet,
  pressed: (state) => state.preferences.snapEnabled,
  run: ({ store }) => store.getState().toggleSnapEnabled(),
  chords: [{ key: 's', ctrl: false, alt: false, shift: false, ignoreRepeat: true }],
};
