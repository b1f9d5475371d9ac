// The update flow on screen: one notice that follows a normal update, and the
// dialog a critical update keeps open until it is installed.
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import { LocalProjectStore } from '../../project/localProjectStore';
import { toast } from '../../platform/notices';
import { offerEscapeClose } from '../../ui/escapeClosers';
import { updater } from '../../platform/platform';
import { megabytes, percentOf, UpdateFlow, updateNotice, type UpdateState } from './updateFlow';

const NOTICE_ID = 'app-update';

function showNotice(flow: UpdateFlow, state: UpdateState): void {
  const notice = updateNotice(state);
  if (!notice || state.critical) return;
  const action = notice.action ? { label: 'Relaunch now', onClick: () => void flow.install() } : undefined;
  const options = { id: NOTICE_ID, description: notice.description, action, duration: notice.kind === 'error' ? undefined : Infinity };
  toast[notice.kind](notice.title, options);
}

function CriticalUpdateDialog({ flow, state }: { flow: UpdateFlow; state: UpdateState }) {
  const busy = state.status === 'downloading' || state.status === 'installing';
  const percent = percentOf(state);
  const closable = state.status === 'error';
  // Escape does what "Close" does, and only while "Close" is offered.
  useEffect(() => (closable ? offerEscapeClose(() => flow.closeCriticalDialog()) : undefined), [closable, flow]);
  return (
    <div className="modal-veil">
      <div className="modal" role="alertdialog" aria-modal="true" aria-label="Update Available">
        <h2 className="modal-title">Update Available</h2>
        <p className="modal-text">A new version of Brevantile is available ({state.update?.version}).</p>
        {state.notes !== '' && (
          <div>
            <strong>Updates:</strong>
            <p className="modal-text" style={{ whiteSpace: 'pre-line' }}>
              {state.notes}
            </p>
          </div>
        )}
        <p className="modal-text">This is a critical update. You must update to continue using the application.</p>
        {busy && state.total > 0 && (
          <div>
            <div className="rename-bar" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
              <div style={{ width: `${percent}%`, height: '100%', background: '#10b981' }} />
            </div>
            <span className="muted">
              {percent}% ({megabytes(state.downloaded)}MB / {megabytes(state.total)}MB)
            </span>
          </div>
        )}
        <div className="modal-buttons">
          {closable && (
            <button type="button" onClick={() => flow.closeCriticalDialog()}>
              Close
            </button>
          )}
          <button type="button" className="primary" disabled={busy} onClick={() => void flow.install()}>
            {state.status === 'downloading' ? 'Downloading...' : state.status === 'installing' ? 'Installing...' : 'Update Now'}
          </button>
        </div>
      </div>
    </div>
  );
}

export function UpdateCenter() {
  const flow = useMemo(() => new UpdateFlow(updater, () => LocalProjectStore.getInstance().flush()), []);
  const state = useSyncExternalStore(flow.subscribe, () => flow.current);
  useEffect(() => {
    const stop = flow.subscribe(() => showNotice(flow, flow.current));
    void flow.start();
    return stop;
  }, [flow]);
  return state.criticalDialogShown ? <CriticalUpdateDialog flow={flow} state={state} /> : null;
}
