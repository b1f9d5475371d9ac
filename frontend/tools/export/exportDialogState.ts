// The export dialog's choices, kept for as long as the window is open.
import { create } from 'zustand';
import type { ExportChoices } from './exportRequest';

interface ExportDialogState extends ExportChoices {
  open: boolean;
  exporting: boolean;
  set(change: Partial<ExportDialogState>): void;
}

export const useExportDialog = create<ExportDialogState>()((set) => ({
  open: false,
  exporting: false,
  pages: 'current',
  range: '',
  includeAnnotations: true,
  overlayLegend: true,
  includeAreaLabels: true,
  set: (change) => set(change),
}));
