// Runs the core's symbol search for the framed sample and keeps only the
// newest scan's answer: a scan is dropped when another started meanwhile or
// the page or the sample changed under it.
import { debugLog } from '../../app/debug';
import { newUuid } from '../../project/ids';
import type { AppState } from '../../store/storeTypes';
import type { AutoCountCandidate, Rect } from '../../store/uiSlice';
import { classifyScore, minScoreFor } from './classify';

export interface CoreCandidate {
  center: { x: number; y: number };
  bbox: Rect;
  score: number;
}

export interface ScanDeps {
  state(): AppState;
  invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T>;
  notifyError(text: string): void;
}

export interface ScanView {
  scanning: boolean;
  message: string;
}

export function parsePageId(pageId: string | null): { docId: string; pageIdx: number } | null {
  if (!pageId) return null;
  const colon = pageId.indexOf(':');
  if (colon < 0) return null;
  const digits = pageId.slice(colon + 1);
  return /^\d+$/.test(digits) ? { docId: pageId.slice(0, colon), pageIdx: Number(digits) } : null;
}

/** What a scan was made for: the document, the page and the sample box. */
export function scanKey(pageId: string | null, region: Rect | null): string | null {
  const page = parsePageId(pageId);
  if (!page || !region) return null;
  return [page.docId, page.pageIdx, region.x, region.y, region.width, region.height].join(':');
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export class AutoCountScan {
  private sequence = 0;
  private lastKey: string | null = null;
  private current: ScanView = { scanning: false, message: '' };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: ScanDeps) {}

  get view(): ScanView {
    return this.current;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Starts a scan when the workflow has a sample and this page and sample were not scanned yet. */
  follow(): void {
    const state = this.deps.state();
    const key = scanKey(state.currentPageId, state.autoCountRegion);
    if (!state.isAutoCountActive || key === null || this.current.scanning || key === this.lastKey) return;
    void this.scan();
  }

  rescan(): Promise<void> {
    this.lastKey = null;
    return this.scan();
  }

  /** Closing: an answer still on its way is dropped. */
  reset(): void {
    this.sequence++;
    this.lastKey = null;
    this.update({ scanning: false, message: '' });
  }

  async scan(): Promise<void> {
    const state = this.deps.state();
    const page = parsePageId(state.currentPageId);
    const region = state.autoCountRegion;
    const key = scanKey(state.currentPageId, region);
    if (!page || !region || key === null) return;
    const sequence = ++this.sequence;
    const threshold = state.autoCountThreshold;
    const minScore = minScoreFor(threshold);
    const pageId = state.currentPageId as string;
    const started = performance.now();
    debugLog('[AutoCount] scan:start', { docId: page.docId, pageIdx: page.pageIdx, region, threshold, minScore, zoom: 3 });
    this.lastKey = key;
    this.update({ scanning: true, message: 'Rendering and matching current page...' });
    state.setAutoCountCandidates([]);
    const stale = () => {
      const now = this.deps.state();
      const currentKey = scanKey(now.currentPageId, now.autoCountRegion);
      return sequence !== this.sequence || currentKey !== key ? currentKey : undefined;
    };
    try {
      const found = await this.deps.invoke<CoreCandidate[]>('detect_count_candidates', {
        id: page.docId,
        pageIdx: page.pageIdx,
        ...region,
        zoom: 3,
        minScore,
      });
      const elapsed = `${Math.round(performance.now() - started)}ms`;
      const currentKey = stale();
      if (currentKey !== undefined) {
        debugLog('[AutoCount] scan:stale_result_dropped', { expected: key, current: currentKey, elapsed });
        return;
      }
      const candidates: AutoCountCandidate[] = (Array.isArray(found) ? found : []).map((c) => ({
        id: newUuid(),
        pageId,
        center: c.center,
        bbox: c.bbox,
        score: c.score,
        status: classifyScore(c.score, threshold),
      }));
      this.deps.state().setAutoCountCandidates(candidates);
      this.update({ message: `Found ${plural(candidates.length, 'candidate')}` });
      debugLog('[AutoCount] scan:complete', { count: candidates.length, elapsed });
    } catch (error) {
      if (stale() !== undefined) {
        debugLog('[AutoCount] scan:stale_error_dropped', error);
        return;
      }
      console.error('[AutoCount] Detection failed:', error);
      this.update({ message: 'Scan failed. Check the backend log for the last AutoCount stage.' });
      this.deps.notifyError('Auto count scan failed');
    } finally {
      if (sequence === this.sequence) this.update({ scanning: false });
    }
  }

  private update(change: Partial<ScanView>): void {
    this.current = { ...this.current, ...change };
    for (const listener of this.listeners) listener();
  }
}
