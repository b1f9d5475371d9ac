import { X } from 'lucide-react';
import type { Action } from './action';

export const closeContextMenu: Action = {
  id: 'closeContextMenu',
  label: 'Close Menu',
  icon: X,
  run: ({ menus }) => void menus.closeOpen(),
  chords: [{ key: 'Escape', preventDefault: true }],
};
