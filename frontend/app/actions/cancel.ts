import { X } from 'lucide-react';
import type { Action } from './action';

/** Escape: an open menu closes, and the gesture in progress is cancelled. */
export const cancel: Action = {
  id: 'cancel',
  label: 'Cancel',
  icon: X,
  run({ menus, tools }) {
    menus.closeOpen();
    tools?.cancel();
  },
  chords: [{ key: 'Escape', preventDefault: true }],
};
