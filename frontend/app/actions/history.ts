import { Redo2, Undo2 } from 'lucide-react';
import type { Action } from './action';

export const undo: Action = {
  id: 'undo',
  label: 'Undo',
  icon: Undo2,
  enabled: (state) => state.canUndo,
  run: ({ store }) => store.getState().undo(),
  chords: [{ key: 'z', ctrl: true, shift: false, alt: false, preventDefault: true }],
};

export const redo: Action = {
  id: 'redo',
  label: 'Redo',
  icon: Redo2,
  enabled: (state) => state.canRedo,
  run: ({ store }) => store.getState().redo(),
  chords: [{ key: 'z', ctrl: true, shift: true, alt: false, preventDefault: true }],
};
