import { CircleQuestionMark } from 'lucide-react';
import type { Action } from '../../ui/action';

export const openHelpGuide: Action = {
  id: 'openHelpGuide',
  label: 'Help Guide',
  icon: CircleQuestionMark,
  run: ({ store }) => store.getState().setIsHelpGuideOpen(true),
};
