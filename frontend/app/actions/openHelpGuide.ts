import { CircleQuestionMark } from 'lucide-react';
import type { Action } from './action';

export const openHelpGuide: Action = {
  id: 'openHelpGuide',
  label: 'Help Guide',
  icon: CircleQuestionMark,
  // The guide itself is not built yet; the button is already in its place.
  run: () => {},
};
