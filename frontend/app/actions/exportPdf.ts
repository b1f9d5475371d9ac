import { FileDown } from 'lucide-react';
import { useExportDialog } from '../../tools/export/exportDialogState';
import type { Action } from '../../ui/action';

export const exportPdf: Action = {
  id: 'exportPdf',
  label: 'Export PDF',
  icon: FileDown,
  run: () => useExportDialog.getState().set({ open: true }),
};
