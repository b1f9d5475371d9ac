import { House } from 'lucide-react';
import type { Action } from '../../ui/action';

export const showProjects: Action = {
  id: 'showProjects',
  label: 'Projects',
  icon: House,
  run: ({ store }) => store.getState().setShowWelcomeModal(true),
};
