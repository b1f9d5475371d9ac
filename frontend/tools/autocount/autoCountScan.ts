// Runs the core's symbol search for the framed sample and keeps only the
// newest scan's answer: a scan is dropped when another started meanwhile or
// the page or the sample changed under it.
import type { CoreChannel, CountCandidate } from '../../platform/coreCommands';
import { debugLog } from '../../platform/debug';
import { ObservedState } from '../../platform/observedState';
import { newUuid } from '../../project/ids';
import { parsePageId } from '../../project/projectTypes';
import type { AppState } from '../../store/storeTypes';
import type { AutoCountCandidate } from '../../store/autoCountSlice';
import { classifyScore, minScoreFor } from './classify';
import { causeOf, plural } from '../../platform/texts';
import type { Box } from '../../project/rect';

export type { CountCandidate as CoreCandidate };

export interface ScanDeps {
  state(): AppState;
  core: Pick<CoreChannel, 'detectCountCandidates'>;
  notifyError(text: string): void;
}

export interface ScanView {
  scanning: boolean;
  message: string;
}

/** What a scan was made for: the document, the page and the sample box. */
export function scanKey(pageId: string | null, region: Box | null): string | null {
  const page = parsePageId(pageId);
  if (!page || !region) return null;
  return [page.docId, page.pageIndex, region.x, region.y, region.width, region.height].join(':');
}

export class AutoCountScan {
  private sequence = 0;
  private lastKey: string | null = null;
  private readonly observed = new ObservedState<ScanView>({ scanning: false, message: '' });

  constructor(private readonly deps: ScanDeps) {}

  get view(): ScanView {
    return this.observed.current;
  }

  readonly subscribe = this.observed.subscribe;

  /** Starts a scan when the workflow has a sample and this page and sample were not scanned yet. */
  follow(): void {
    const state = this.deps.state();
    const key = scanKey(state.currentPageId, state.autoCountRegion);
    if (!state.isAutoCountActive || key === null || this.observed.current.scanning || key === this.lastKey) return;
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
    this.observed.update({ scanning: false, message: '' });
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
    debugLog('[AutoCount] scan:start', { docId: page.docId, pageIdx: page.pageIndex, region, threshold, minScore, zoom: 3 });
    this.lastKey = key;
    this.observed.update({ scanning: true, message: 'Rendering and matching current page...' });
    state.setAutoCountCandidates([]);
    let dropped = false;
    const stale = () => {
      const now = this.deps.state();
      const currentKey = scanKey(now.currentPageId, now.autoCountRegion);
      dropped = sequence !== this.sequence || currentKey !== key;
      return dropped ? currentKey : undefined;
    };
    try {
      const found = await this.deps.core.detectCountCandidates({
        id: page.docId,
        pageIdx: page.pageIndex,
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
      this.observed.update({ message: `Found ${plural(candidates.length, 'candidate')}` });
      debugLog('[AutoCount] scan:complete', { count: candidates.length, elapsed });
    } catch (error) {
      if (stale() !== undefined) {
        debugLog('[AutoCount] scan:stale_error_dropped', error);
        return;
      }
      console.error('[AutoCount] Detection failed:', error);
      // The core's reason (a sample too large, a region off the page) is what the user can act on.
      const reason = causeOf(error);
      this.observed.update({ message: `Scan failed. Check the backend log for the last AutoCount stage. ${reason}` });
      this.deps.notifyError(`Auto count scan failed: ${reason}`);
    } finally {
      if (sequence === this.sequence) this.settle(dropped);
    }
  }

  /** The newest scan ended; when its answer was for a page or sample no longer shown, the one shown is scanned. */
  private settle(dropped: boolean): void {
    if (!dropped) {
      this.observed.update({ scanning: false });
      return;
    }
    this.lastKey = null;
    this.observed.update({ scanning: false, message: '' });
    this.follow();
  }
}
