import { Save } from 'lucide-react';
import { toast } from '../../platform/notices';
import type { Action } from '../../ui/action';

export const saveProject: Action = {
  id: 'saveProject',
  label: 'Save Project',
  icon: Save,
  enabled: (state) => state.currentProject !== null,
  async run({ store }) {
    const state = store.getState();
    try {
      const saved = state.projectFilePath ? await state.saveProjectToFile() : await state.saveProjectAs();
      if (saved) toast.success('Project saved!');
    } catch (error) {
      console.error('[TitleBar] Save failed:', error);
      toast.error('Failed to save project');
    }
  },
  chords: [{ key: 's', ctrl: true, shift: false, ignoreRepeat: true, preventDefault: true, log: '[Hotkeys] Save triggered (Ctrl+S)' }],
};
