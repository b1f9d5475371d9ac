import { Check } from 'lucide-react';
import type { Action } from '../../ui/action';

/** Enter and N finish the shape in progress; without one they do nothing. */
export const finishDrawing: Action = {
  id: 'finishDrawing',
  label: 'Finish Shape',
  icon: Check,
  run: ({ tools }) => tools?.finish(),
  chords: [
    { key: 'Enter', ignoreRepeat: true },
    { key: 'n', ctrl: false, alt: false, ignoreRepeat: true },
  ],
};
