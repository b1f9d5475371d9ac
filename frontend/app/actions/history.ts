import { Redo2, Undo2 } from 'lucide-react';
import type { Action, ActionContext } from '../../ui/action';

/** Undo or redo pressed in the middle of a gesture (a drag, a shape between its presses) takes it back, and only that. */
function endsDrag({ tools }: ActionContext): boolean {
  if (!tools?.gestureUnderWay()) return false;
  tools.cancel();
  return true;
}

export const undo: Action = {
  id: 'undo',
  label: 'Undo',
  icon: Undo2,
  enabled: (state) => state.canUndo,
  run: (context) => {
    if (!endsDrag(context)) void context.store.getState().undo();
  },
  chords: [{ key: 'z', ctrl: true, shift: false, alt: false, preventDefault: true }],
};

export const redo: Action = {
  id: 'redo',
  label: 'Redo',
  icon: Redo2,
  enabled: (state) => state.canRedo,
  run: (context) => {
    if (!endsDrag(context)) void context.store.getState().redo();
  },
  chords: [{ key: 'z', ctrl: true, shift: true, alt: false, preventDefault: true }],
};
