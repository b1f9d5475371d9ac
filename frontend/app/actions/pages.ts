import { ChevronDown, ChevronUp, Maximize } from 'lucide-react';
import { adjacentPageId } from '../../project/pageOrder';
import type { Action, ActionContext } from '../../ui/action';

function turnPage({ store }: ActionContext, step: 1 | -1): void {
  const { currentProject, currentPageId, setCurrentPageId } = store.getState();
  const next = currentProject && currentPageId ? adjacentPageId(currentProject, currentPageId, step) : null;
  if (next) setCurrentPageId(next);
}

export const nextPage: Action = {
  id: 'nextPage',
  label: 'Next Page',
  icon: ChevronDown,
  run: (context) => turnPage(context, 1),
  chords: [{ key: 'PageDown', preventDefault: true }],
};

export const previousPage: Action = {
  id: 'previousPage',
  label: 'Previous Page',
  icon: ChevronUp,
  run: (context) => turnPage(context, -1),
  chords: [{ key: 'PageUp', preventDefault: true }],
};

/** F alone: Ctrl+F opens the search, as its button says. */
export const fitPage: Action = {
  id: 'fitPage',
  label: 'Fit Page',
  icon: Maximize,
  run: ({ canvas }) => canvas?.fitPage(),
  chords: [{ key: 'f', ctrl: false, alt: false, shift: false, ignoreRepeat: true }],
};
