import { Moon, Sun } from 'lucide-react';
import { toggleTheme as switchTheme } from '../../ui/theme';
import type { Action } from '../../ui/action';

export const toggleTheme: Action = {
  id: 'toggleTheme',
  label: 'Toggle Theme (D)',
  // What pressing it leads to: the moon in the light theme, the sun in the dark one.
  icon: { light: Moon, dark: Sun },
  run: () => switchTheme(),
  chords: [{ key: 'd', ctrl: false, alt: false, ignoreRepeat: true }],
};
