import { X } from 'lucide-react';
import type { Action, ActionContext } from '../../ui/action';

/**
 * Escape closes the newest dialog that offers closing, else the help guide
 * when it is open, and does nothing else then.
 * Escape and C: the shape or cut-out in progress is cancelled first. A
 * cancelled cut-out ends there (C also leaves the selection for select);
 * otherwise C always clears the selection and switches to select, and
 * Escape clears the selection when there is one, else switches to select.
 */
function cancelWith(context: ActionContext, key: 'escape' | 'c'): void {
  const { store, tools, menus, dialogs } = context;
  if (key === 'escape' && dialogs.closeNewest()) return;
  const before = store.getState();
  if (key === 'escape' && before.isHelpGuideOpen) {
    before.setIsHelpGuideOpen(false);
    return;
  }
  menus.closeOpen();
  const wasCuttingOut = before.isCuttingOut;
  const hadSelection = before.selectedMarkupIds.length > 0;
  tools?.cancel();
  const state = store.getState();
  if (state.highlightScaleSelector) state.setHighlightScaleSelector(false);
  if (wasCuttingOut) {
    state.cancelCutout();
    if (key === 'c') {
      state.setSelectedMarkupIds([]);
      state.setActiveTool('select');
    }
    return;
  }
  if (hadSelection) state.setSelectedMarkupIds([]);
  if (key === 'c' || !hadSelection) state.setActiveTool('select');
}

export const cancel: Action = {
  id: 'cancel',
  label: 'Cancel',
  icon: X,
  run: (context) => cancelWith(context, 'escape'),
  chords: [{ key: 'Escape', preventDefault: true, ignoreRepeat: true }],
};

export const cancelToSelect: Action = {
  id: 'cancelToSelect',
  label: 'Cancel and Select',
  icon: X,
  run: (context) => cancelWith(context, 'c'),
  chords: [{ key: 'c', ctrl: false, ignoreRepeat: true }],
};
