// "Export PDF": the pages and what to draw on them, then the output file.
import { useStore } from 'zustand';
import { toast } from '../../platform/notices';
import { saveDialog } from '../../platform/platform';
import { useActionContext } from '../../ui/ActionsProvider';
import { useCore } from '../../ui/CoreProvider';
import { Modal } from '../../ui/Dialog';
import { useExportDialog } from './exportDialogState';
import { exportMarkedUpPdf } from './exportRequest';
import type { PageChoice } from './pageRange';
import './exportDialog.css';
import { causeOf } from '../../platform/texts';

const PAGE_CHOICES: [PageChoice, string][] = [
  ['current', 'Current Page'],
  ['all', 'All Pages'],
  ['custom', 'Custom Range'],
];

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="export-switch">
      <span>{label}</span>
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

export function ExportDialog() {
  const { store } = useActionContext();
  const core = useCore();
  const dialog = useExportDialog();
  const hasProject = useStore(store, (s) => s.currentProject !== null);
  if (!dialog.open) return null;
  const close = () => dialog.set({ open: false });

  async function runExport() {
    if (!hasProject || dialog.exporting) return;
    dialog.set({ exporting: true });
    try {
      const done = await exportMarkedUpPdf({ state: store.getState, saveDialog, core }, useExportDialog.getState());
      if (done) {
        useExportDialog.getState().set({ open: false });
        toast.success('Export successful!');
      }
    } catch (error) {
      console.error('Export failed:', error);
      toast.error(`Export failed: ${causeOf(error)}`);
    } finally {
      useExportDialog.getState().set({ exporting: false });
    }
  }

  return (
    <Modal title="Export PDF" onClose={dialog.exporting ? undefined : close} className="export-dialog">
      <fieldset className="export-pages">
        <legend>Pages</legend>
        {PAGE_CHOICES.map(([value, label]) => (
          <label key={value} className="export-radio">
            <input type="radio" name="export-pages" checked={dialog.pages === value} onChange={() => dialog.set({ pages: value })} />
            {label}
          </label>
        ))}
        <input
          className="export-range"
          placeholder="e.g. 1-5, 8"
          aria-label="Page range"
          value={dialog.range}
          disabled={dialog.pages !== 'custom'}
          onChange={(e) => dialog.set({ range: e.target.value })}
        />
      </fieldset>
      <Switch label="Include Annotations" checked={dialog.includeAnnotations} onChange={(on) => dialog.set({ includeAnnotations: on })} />
      {dialog.includeAnnotations && <Switch label="Include Area Labels" checked={dialog.includeAreaLabels} onChange={(on) => dialog.set({ includeAreaLabels: on })} />}
      <Switch label="Overlay Legend" checked={dialog.overlayLegend} onChange={(on) => dialog.set({ overlayLegend: on })} />
      <div className="modal-buttons">
        <button type="button" onClick={close} disabled={dialog.exporting}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={() => void runExport()} disabled={dialog.exporting}>
          {dialog.exporting ? (
            <>
              <span className="spinner-small" aria-hidden="true" /> Exporting...
            </>
          ) : (
            'Export'
          )}
        </button>
      </div>
    </Modal>
  );
}
