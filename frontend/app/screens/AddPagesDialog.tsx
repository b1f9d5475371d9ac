// "Add Pages": more PDF drawings for the current project.
import { useState } from 'react';
import { Modal } from '../../ui/Dialog';
import { useAppStore } from '../../store/appStore';
import { useAddPagesDialog } from '../../panels/addPagesDialogOpen';
import { filesOf, PdfPathList } from './PdfPathList';

export function AddPagesDialog() {
  const { open, setOpen } = useAddPagesDialog();
  const [paths, setPaths] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  if (!open) return null;

  function close() {
    setPaths([]);
    setOpen(false);
  }

  async function add() {
    setBusy(true);
    try {
      await useAppStore.getState().uploadPdfs(filesOf(paths));
      close();
    } catch (error) {
      console.error('Failed to upload pages:', error);
    } finally {
      setBusy(false);
    }
  }

  return (
    <Modal title="Add Pages" onClose={close}>
      <p className="modal-text">Select PDF drawings to add to this project.</p>
      <PdfPathList paths={paths} onChange={setPaths} />
      <div className="modal-buttons">
        <button type="button" onClick={close}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={paths.length === 0 || busy} onClick={() => void add()}>
          {busy ? 'Adding...' : `Add ${paths.length} Files`}
        </button>
      </div>
    </Modal>
  );
}
