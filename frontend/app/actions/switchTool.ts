import { Repeat } from 'lucide-react';
import type { Action } from '../../ui/action';

/** R: from select back to the last tool, from any other tool to select. */
export const switchTool: Action = {
  id: 'switchTool',
  label: 'Switch Between Select and Last Tool',
  icon: Repeat,
  run({ store }) {
    const { activeTool, lastActiveTool, setActiveTool } = store.getState();
    if (activeTool !== 'select') setActiveTool('select');
    else if (lastActiveTool !== 'select') setActiveTool(lastActiveTool);
  },
  chords: [{ key: 'r', ctrl: false, alt: false, ignoreRepeat: true }],
};
