import { useSyncExternalStore } from 'react';
import { currentNotices, dismissNotice, subscribeNotices } from '../platform/notices';

export function Notices() {
  const notices = useSyncExternalStore(subscribeNotices, currentNotices);
  return (
    <div className="notices" role="status" aria-live="polite">
      {notices.map((n) => (
        <div key={n.id} className={`notice notice-${n.kind}`} data-kind={n.kind}>
          {n.kind === 'loading' && <span className="notice-spinner" aria-hidden="true" />}
          <div className="notice-text">
            <div className="notice-title">{n.title}</div>
            {n.description && <div className="notice-description">{n.description}</div>}
          </div>
          {n.action && (
            <button type="button" onClick={n.action.onClick}>
              {n.action.label}
            </button>
          )}
          <button type="button" className="notice-close" aria-label="Dismiss" onClick={() => dismissNotice(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
