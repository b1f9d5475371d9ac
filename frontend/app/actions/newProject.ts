import { FilePlus } from 'lucide-react';
import type { Action } from '../../ui/action';

/** Ctrl+N opens the new-project wizard, as the welcome screen's "New Project" does. */
export const newProject: Action = {
  id: 'newProject',
  label: 'New Project',
  icon: FilePlus,
  run: ({ store }) => store.getState().setShowNewProjectWizard(true),
  chords: [{ key: 'n', ctrl: true, shift: false, alt: false, ignoreRepeat: true, preventDefault: true }],
};
