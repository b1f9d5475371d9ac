// The automatic count on screen: the prompt to frame a sample, then the
// review panel with the sample, the threshold, the candidates and Apply.
import { X } from 'lucide-react';
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { debugWarn } from '../../platform/debug';
import { buildSchemeUrl } from '../../platform/ipc';
import { sampleTilePath, type PageBounds } from '../../platform/pageAddresses';
import { toast } from '../../platform/notices';
import { useActionContext } from '../../ui/ActionsProvider';
import { useCore } from '../../ui/CoreProvider';
import type { AppStore } from '../../ui/action';
import type { AutoCountCandidate } from '../../store/autoCountSlice';
import { applyAcceptedCandidates } from './applyCandidates';
import { parsePageId } from '../../project/projectTypes';
import type { Box } from '../../project/rect';
import { AutoCountScan } from './autoCountScan';
import { reclassify, scorePercent, THRESHOLD_MAX, THRESHOLD_MIN, toggled } from './classify';
import { sampleTile } from './samplePreview';
import './autoCount.css';

export function AutoCountReview() {
  const { store } = useActionContext();
  const active = useStore(store, (s) => s.isAutoCountActive);
  const region = useStore(store, (s) => s.autoCountRegion);
  const core = useCore();
  const scan = useMemo(() => new AutoCountScan({ state: store.getState, core, notifyError: (t) => toast.error(t) }), [store, core]);
  useEffect(() => {
    if (!active) return;
    scan.follow();
    return store.subscribe((s, prev) => {
      if (s.currentPageId !== prev.currentPageId || s.autoCountRegion !== prev.autoCountRegion || s.isAutoCountActive !== prev.isAutoCountActive) scan.follow();
    });
  }, [active, scan, store]);
  useEffect(() => {
    if (!active) scan.reset();
  }, [active, scan]);
  if (!active) return null;
  const close = () => {
    scan.reset();
    store.getState().clearAutoCount();
  };
  if (!region) {
    return (
      <div className="autocount-prompt" role="status">
        <div>
          <strong>Select Auto Count Sample</strong>
          <div className="muted">Draw a tight box around one symbol on this page</div>
        </div>
        <button type="button" onClick={close}>
          Cancel
        </button>
      </div>
    );
  }
  return <ReviewPanel store={store} scan={scan} region={region} onClose={close} />;
}

function usePageBounds(store: AppStore): { bounds: PageBounds | null; loading: boolean } {
  const pageId = useStore(store, (s) => s.currentPageId);
  const core = useCore();
  const [result, setResult] = useState<{ pageId: string | null; bounds: PageBounds | null; loading: boolean }>({ pageId: null, bounds: null, loading: false });
  useEffect(() => {
    const page = parsePageId(pageId);
    if (!page) return;
    let abandoned = false;
    setResult({ pageId, bounds: null, loading: true });
    core.getPageDimensions({ id: page.docId, pageIdx: page.pageIndex }).then(
      (bounds) => !abandoned && setResult({ pageId, bounds, loading: false }),
      () => !abandoned && setResult({ pageId, bounds: null, loading: false }),
    );
    return () => {
      abandoned = true;
    };
  }, [pageId, core]);
  return result.pageId === pageId ? result : { bounds: null, loading: true };
}

function tileUrl(pageId: string | null, bounds: PageBounds, box: Box): string | null {
  const page = parsePageId(pageId);
  return page ? buildSchemeUrl(sampleTilePath(page.docId, page.pageIndex, sampleTile(bounds, box))) : null;
}

function SamplePreview({ pageId, bounds, loading, region }: { pageId: string | null; bounds: PageBounds | null; loading: boolean; region: Box }) {
  const [loaded, setLoaded] = useState<string | null>(null);
  if (!bounds) return <div className="autocount-sample muted">{loading ? 'Loading sample' : 'Preview unavailable'}</div>;
  const tile = sampleTile(bounds, region);
  const url = tileUrl(pageId, bounds, region);
  return (
    <div className="autocount-sample" style={{ width: tile.boxWidth, height: tile.boxHeight }}>
      {url && <img src={url} alt="Sample" onLoad={() => setLoaded(url)} onError={() => debugWarn('[AutoCount] sample preview failed', url)} />}
      {loaded !== url && <span className="spinner-small autocount-spinner" aria-hidden="true" />}
    </div>
  );
}

const STATUS_TITLE = { accepted: 'Accepted', low: 'Review', rejected: 'Rejected' } as const;
const ROW_HEIGHT = 44;
const LIST_HEIGHT = 264;

/** Only the rows in view are made, so a thousand candidates cost what a handful do. */
function CandidateList({
  candidates,
  bounds,
  pageId,
  onToggle,
}: {
  candidates: AutoCountCandidate[];
  bounds: PageBounds | null;
  pageId: string | null;
  onToggle(c: AutoCountCandidate): void;
}) {
  const [scrollTop, setScrollTop] = useState(0);
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - 2);
  const last = Math.min(candidates.length, Math.ceil((scrollTop + LIST_HEIGHT) / ROW_HEIGHT) + 2);
  return (
    <div className="autocount-list" style={{ height: LIST_HEIGHT }} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)} role="list">
      <div style={{ height: candidates.length * ROW_HEIGHT, position: 'relative' }}>
        {candidates.slice(first, last).map((c, i) => {
          const index = first + i;
          const url = bounds ? tileUrl(pageId, bounds, c.bbox) : null;
          return (
            <div key={c.id} role="listitem" className={`autocount-row status-${c.status}`} style={{ top: index * ROW_HEIGHT, height: ROW_HEIGHT }}>
              <span className="autocount-index">#{index + 1}</span>
              <span className="autocount-badge" title={STATUS_TITLE[c.status]} />
              {url ? <img className="autocount-tile" src={url} alt="" /> : <span className="autocount-tile" />}
              <span className="autocount-score">{scorePercent(c.score)}%</span>
              <span className="autocount-label">{c.manual ? 'Manual add' : STATUS_TITLE[c.status]}</span>
              <button type="button" className="autocount-toggle" onClick={() => onToggle(c)}>
                {c.status === 'accepted' ? 'Reject' : 'Accept'}
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function ReviewPanel({ store, scan, region, onClose }: { store: AppStore; scan: AutoCountScan; region: Box; onClose(): void }) {
  const view = useSyncExternalStore(scan.subscribe, () => scan.view);
  const pageId = useStore(store, (s) => s.currentPageId);
  const all = useStore(store, (s) => s.autoCountCandidates);
  const threshold = useStore(store, (s) => s.autoCountThreshold);
  const { bounds, loading } = usePageBounds(store);
  const candidates = pageId ? all.filter((c) => c.pageId === pageId) : all;
  const accepted = candidates.filter((c) => c.status === 'accepted').length;
  const review = candidates.filter((c) => c.status === 'low').length;
  const setThreshold = (t: number) => {
    const state = store.getState();
    state.setAutoCountThreshold(t);
    state.setAutoCountCandidates(reclassify(state.autoCountCandidates, t));
  };
  const apply = () => {
    if (applyAcceptedCandidates(store.getState(), toast)) onClose();
  };
  return (
    <section className="autocount-panel" aria-label="Auto Count Review">
      <header className="autocount-header">
        <div>
          <h2>Auto Count Review</h2>
          <p className="muted">Review current-page matches before recording them as count points.</p>
        </div>
        <button type="button" className="icon-button" title="Close" aria-label="Close" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      <div className="autocount-columns">
        <div className="autocount-left">
          <h3>Sample</h3>
          <SamplePreview pageId={pageId} bounds={bounds} loading={loading} region={region} />
          <label className="autocount-threshold">
            <span>
              Threshold <strong>{Math.round(threshold * 100)}%</strong>
            </span>
            <input
              type="range"
              aria-label="Threshold"
              min={THRESHOLD_MIN}
              max={THRESHOLD_MAX}
              step={0.01}
              value={threshold}
              disabled={view.scanning}
              onChange={(e) => setThreshold(Number(e.target.value))}
            />
          </label>
          <div className="autocount-counters">
            <span className="status-accepted">Accept {accepted}</span>
            <span className="status-low">Review {review}</span>
            <span className="status-rejected">Reject {candidates.length - accepted - review}</span>
          </div>
          <button type="button" onClick={() => void scan.rescan()} disabled={view.scanning}>
            Rescan
          </button>
        </div>
        <div className="autocount-right">
          <p className="muted autocount-hint">Click canvas boxes to toggle accepted/rejected. Use row controls for the same review step.</p>
          <div className="autocount-status" role="status">
            {view.scanning && <span className="spinner-small" aria-hidden="true" />} {view.scanning ? view.message || 'Scanning page' : view.message}
          </div>
          {candidates.length === 0 && !view.scanning ? (
            <p className="muted">No matches found. Try a tighter sample or lower the threshold.</p>
          ) : (
            <CandidateList candidates={candidates} bounds={bounds} pageId={pageId} onToggle={(c) => store.getState().updateAutoCountCandidate(c.id, toggled(c))} />
          )}
        </div>
      </div>
      <footer className="autocount-footer">
        <p className="muted">Accepted matches become normal count points on this page. Low-confidence matches stay visible for review until accepted.</p>
        <div className="modal-buttons">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={view.scanning || accepted === 0} onClick={apply}>
            Apply {accepted} Counts
          </button>
        </div>
      </footer>
    </section>
  );
}
