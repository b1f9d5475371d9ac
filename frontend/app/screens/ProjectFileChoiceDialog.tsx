// The question asked when a project file opens over later work on this
// machine: nothing is replaced until the user has chosen.
import { useAppStore } from '../../store/appStore';
import { UNSAVED_COPY_SUFFIX } from '../../store/projectActions';
import { Modal } from '../../ui/Dialog';

function dateTimeText(stamp: string): string {
  const time = new Date(stamp);
  return Number.isNaN(time.getTime()) ? 'an unknown time' : time.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

export function ProjectFileChoiceDialog() {
  const choice = useAppStore((s) => s.projectFileChoice);
  if (!choice) return null;
  const choose = useAppStore.getState().chooseProjectFileState;
  return (
    <Modal title="Newer Changes on This Computer" className="file-choice-dialog">
      <p className="modal-text">
        “{choice.projectName}” has changes on this computer from <strong>{dateTimeText(choice.localSavedAt)}</strong> that the file, saved{' '}
        <strong>{dateTimeText(choice.fileSavedAt)}</strong>, does not have.
      </p>
      <p className="modal-text">Opening the file keeps the newer changes as a separate project, “{choice.projectName + UNSAVED_COPY_SUFFIX}”, in the list of projects.</p>
      <div className="modal-buttons">
        <button type="button" onClick={() => choose('local')}>
          Keep Newer Changes
        </button>
        <button type="button" className="primary" onClick={() => choose('file')}>
          Open the File
        </button>
      </div>
    </Modal>
  );
}
