// The two steps of a new project: its name, then its drawings.
import { useEffect, useState } from 'react';
import { Modal } from '../../ui/Dialog';
import { useAppStore } from '../../store/appStore';
import { filesOf, PdfPathList } from './PdfPathList';

export function NewProjectWizard() {
  const open = useAppStore((s) => s.showNewProjectWizard);
  const [step, setStep] = useState<1 | 2>(1);
  const [name, setName] = useState('');
  const [paths, setPaths] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setStep(1);
    setName('');
    setPaths([]);
  }, [open]);

  if (!open) return null;
  const close = () => useAppStore.getState().setShowNewProjectWizard(false);
  const next = () => {
    if (name.trim()) setStep(2);
  };

  async function create() {
    setBusy(true);
    const store = useAppStore.getState();
    try {
      store.createProject(name.trim());
      await store.uploadPdfs(filesOf(paths));
      // Every chosen file was refused (each with its notice): no empty project file.
      const refusedAll = paths.length > 0 && useAppStore.getState().currentProject?.pdfs.length === 0;
      if (!refusedAll) await useAppStore.getState().saveProjectAs();
    } catch (error) {
      console.error('Failed to create project:', error);
    } finally {
      setBusy(false);
      close();
      useAppStore.getState().setShowWelcomeModal(false);
    }
  }

  if (step === 1) {
    return (
      <Modal title="Create New Project" onClose={close}>
        <p className="modal-text">Enter a name for your new takeoff project.</p>
        <input
          autoFocus
          aria-label="Project name"
          placeholder="e.g. Residential Complex B"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && next()}
        />
        <div className="modal-buttons">
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={!name.trim()} onClick={next}>
            Next
          </button>
        </div>
      </Modal>
    );
  }
  return (
    <Modal title="Add Documents" onClose={close}>
      <p className="modal-text">Select PDF drawings to include in this project.</p>
      <PdfPathList paths={paths} onChange={setPaths} />
      <div className="modal-buttons">
        <button type="button" onClick={() => setStep(1)}>
          Back
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void create()}>
          {busy ? 'Creating...' : paths.length > 0 ? `Create with ${paths.length} Files` : 'Skip & Create'}
        </button>
      </div>
    </Modal>
  );
}
