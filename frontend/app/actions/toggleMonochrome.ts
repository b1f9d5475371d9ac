import { Contrast } from 'lucide-react';
import type { Action } from '../../ui/action';

export const toggleMonochrome: Action = {
  id: 'toggleMonochrome',
  label: (state) => `Monochrome PDF: ${state.preferences.pdfMonochrome ? 'ON' : 'OFF'} (M)`,
  icon: Contrast,
  enabled: (state) => state.currentProject !== null && state.currentPageId !== null,
  pressed: (state) => state.preferences.pdfMonochrome,
  run: ({ store }) => store.getState().togglePdfMonochrome(),
  chords: [{ key: 'm', ctrl: false, alt: false, shift: false, ignoreRepeat: true }],
};
