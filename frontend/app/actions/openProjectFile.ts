import { FolderOpen } from 'lucide-react';
import type { Action } from '../../ui/action';

export const openProjectFile: Action = {
  id: 'openProjectFile',
  label: 'Open Project',
  icon: FolderOpen,
  run: ({ store }) => store.getState().openProjectFile(),
  chords: [{ key: 'o', ctrl: true, ignoreRepeat: true, preventDefault: true, log: '[Hotkeys] Open triggered (Ctrl+O)' }],
};
