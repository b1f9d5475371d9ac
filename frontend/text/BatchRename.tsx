// Batch renaming on screen: the prompt to frame a region, then the dialog
// that reads each page's text there and applies the names the user keeps.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useActionContext } from '../ui/ActionsProvider';
import { useCore } from '../ui/CoreProvider';
import type { AppStore } from '../ui/action';
import { Modal } from '../ui/Dialog';
import { parsePageId } from '../project/projectTypes';
import { extractRegionNames, readyNames, type ExtractionJob } from './batchRenameExtraction';
import './batchRename.css';
import type { Box } from '../project/rect';

export function BatchRename() {
  const { store } = useActionContext();
  const active = useStore(store, (s) => s.isBatchRenameActive);
  const region = useStore(store, (s) => s.batchRenameRegion);
  if (!active) return null;
  return region ? <BatchRenameDialog store={store} region={region} /> : <RegionPrompt store={store} />;
}

function RegionPrompt({ store }: { store: AppStore }) {
  return (
    <div className="rename-prompt" role="status">
      <div>
        <strong>Select Rename Region</strong>
        <div className="muted">Draw a box around a title or sheet number</div>
      </div>
      <button type="button" onClick={() => store.getState().setIsBatchRenameActive(false)}>
        Cancel
      </button>
    </div>
  );
}

interface Extraction {
  extracting: boolean;
  progress: number;
  results: Map<number, string>;
  pageCount: number;
  docId: string | null;
}

const IDLE: Extraction = { extracting: false, progress: 0, results: new Map(), pageCount: 0, docId: null };

/** Reads the region once per opening of the dialog; reading again means framing again. */
function useRegionExtraction(store: AppStore, region: Box) {
  const [extraction, setExtraction] = useState<Extraction>(IDLE);
  const job = useRef<ExtractionJob | null>(null);
  const core = useCore();
  useEffect(() => {
    const { currentProject, currentPageId } = store.getState();
    if (!currentProject || !currentPageId) {
      console.log('[BatchRename] runExtraction skipped - missing data:', { project: !!currentProject, page: !!currentPageId, region: !!region });
      return;
    }
    const docId = parsePageId(currentPageId)?.docId;
    const pdf = currentProject.pdfs.find((p) => p.id === docId);
    if (!pdf) {
      console.log('[BatchRename] PDF not found:', docId);
      return;
    }
    const running: ExtractionJob = { docId: pdf.id, pageCount: pdf.pageCount, region, cancelled: false };
    job.current = running;
    setExtraction({ ...IDLE, extracting: true, pageCount: pdf.pageCount, docId: pdf.id });
    void extractRegionNames(core, running, (results, progress) => setExtraction((e) => ({ ...e, results: new Map(results), progress }))).then(() => {
      if (!running.cancelled) setExtraction((e) => ({ ...e, extracting: false }));
    });
    return () => {
      running.cancelled = true;
    };
  }, [store, region, core]);

  const edit = (pageIdx: number, text: string) =>
    setExtraction((e) => {
      const results = new Map(e.results);
      if (text.trim() === '') results.delete(pageIdx);
      else results.set(pageIdx, text);
      return { ...e, results };
    });
  return { extraction, edit };
}

function BatchRenameDialog({ store, region }: { store: AppStore; region: Box }) {
  const { extraction, edit } = useRegionExtraction(store, region);
  const metadata = useStore(store, (s) => s.currentProject?.pageMetadata ?? {});
  const { extracting, progress, results, pageCount, docId } = extraction;
  const ready = readyNames(results);
  const end = () => store.getState().setIsBatchRenameActive(false);
  const apply = () => {
    if (docId) store.getState().batchRenamePages(docId, ready);
    end();
  };
  return (
    <Modal title="Batch Page Rename" onClose={end} className="rename-dialog">
      <p className="modal-text">Automatically rename pages by extracting text from a selected area.</p>
      <div className="rename-progress">
        <div className="rename-progress-line">
          <span>Extraction Progress</span>
          <span>{progress}%</span>
        </div>
        <div className="rename-bar" role="progressbar" aria-valuenow={progress} aria-valuemin={0} aria-valuemax={100}>
          <div style={{ width: `${progress}%` }} />
        </div>
        <div className="rename-progress-line">
          <span>Names Ready</span>
          <span>
            {ready.size} / {pageCount}
          </span>
        </div>
      </div>
      <div className="rename-table-wrap">
        <table className="rename-table">
          <thead>
            <tr>
              <th>Page</th>
              <th>Current Name</th>
              <th>New Name</th>
              <th>Status</th>
            </tr>
          </thead>
          <tbody>
            {Array.from({ length: pageCount }, (_, i) => {
              const value = results.get(i) ?? '';
              return (
                <tr key={i}>
                  <td>{i + 1}</td>
                  <td>{(docId && metadata[`${docId}:${i}`]?.name) || `Page ${i + 1}`}</td>
                  <td>
                    <input
                      value={value}
                      placeholder="No text found"
                      aria-label={`New name for page ${i + 1}`}
                      disabled={extracting}
                      onChange={(e) => edit(i, e.target.value)}
                    />
                  </td>
                  <td className={value.trim() !== '' ? 'rename-ready' : 'muted'}>{value.trim() !== '' ? 'Ready' : 'Skip'}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <p className="rename-note muted">extracted text is trimmed and normalized. empty pages will keep their current names.</p>
      <div className="modal-buttons">
        <button type="button" onClick={end}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={extracting || ready.size === 0} onClick={apply}>
          {extracting ? (
            <>
              <span className="spinner-small" aria-hidden="true" /> Processing...
            </>
          ) : (
            `Apply ${ready.size} Names`
          )}
        </button>
      </div>
    </Modal>
  );
}
