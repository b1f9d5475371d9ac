// The search panel's state and its searches: a delayed automatic search after
// each change, both core searches at once, and only the newest search's
// answers applied.
import type { CoreChannel, IndexMatch } from '../platform/coreCommands';
import { ObservedState } from '../platform/observedState';
import { parsePageId } from '../project/projectTypes';
import type { SearchHighlight } from '../store/uiSlice';

export const SEARCH_DELAY_MS = 400;

export type { IndexMatch };

export interface PageHitGroup {
  page_idx: number;
  hits: SearchHighlight[];
}

/** A scanned page that the core is recognising for the search, before ingestion has read it. */
export interface PageReading {
  pageIdx: number;
  progress: number;
}

/** The payload of the core's "search-reading-page" event. */
export interface ReadingEvent {
  id: string;
  pageIdx: number;
  progress: number;
}

export interface SearchView {
  query: string;
  pageHits: PageHitGroup[];
  indexMatches: IndexMatch[];
  currentHit: number;
  searching: boolean;
  totalHits: number;
  reading: PageReading | null;
}

export interface SearchTarget {
  hasDocuments: boolean;
  currentPageId: string | null;
}

export interface SearchDeps {
  core: Pick<CoreChannel, 'searchIndex' | 'searchPage'>;
  target(): SearchTarget;
  setHighlights(hits: SearchHighlight[]): void;
  clearHighlights(): void;
  setCurrentPageId(pageId: string): void;
  notifyInfo(text: string): void;
}

const EMPTY: SearchView = { query: '', pageHits: [], indexMatches: [], currentHit: 0, searching: false, totalHits: 0, reading: null };

export class SearchSession {
  private readonly observed = new ObservedState<SearchView>(EMPTY);
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** Bumped by every search and by closing; an answer of an older one is dropped. */
  private generation = 0;
  private closed = false;
  /** The document and page of the search under way. */
  private searched: { docId: string; pageIndex: number } | null = null;
  constructor(private readonly deps: SearchDeps) {}

  get view(): SearchView {
    return this.observed.current;
  }

  readonly subscribe = this.observed.subscribe;

  setQuery(query: string): void {
    this.observed.update({ query });
    this.schedule();
  }

  /** The page shown or the project changed: the same query is searched again after the delay. */
  contextChanged(): void {
    this.schedule();
  }

  next(): void {
    const { totalHits, currentHit } = this.observed.current;
    if (totalHits > 0) this.observed.update({ currentHit: (currentHit + 1) % totalHits });
  }

  previous(): void {
    const { totalHits, currentHit } = this.observed.current;
    if (totalHits > 0) this.observed.update({ currentHit: (currentHit - 1 + totalHits) % totalHits });
  }

  /** Enter steps through what was found; with nothing to step through it searches at once. */
  enter(shift: boolean): Promise<void> {
    if (shift) {
      this.previous();
      return Promise.resolve();
    }
    const { totalHits, pageHits, indexMatches } = this.observed.current;
    if (totalHits > 0 && (pageHits.length > 0 || indexMatches.length > 0)) {
      this.next();
      return Promise.resolve();
    }
    return this.searchNow();
  }

  async searchNow(): Promise<void> {
    this.cancelTimer();
    const query = this.observed.current.query.trim();
    const { hasDocuments, currentPageId } = this.deps.target();
    if (query === '' || !hasDocuments || !currentPageId) {
      this.generation++;
      this.clearResults();
      return;
    }
    const page = parsePageId(currentPageId);
    if (!page) return;
    const generation = ++this.generation;
    this.searched = page;
    this.observed.update({ searching: true, reading: null });
    try {
      const [index, hits] = await Promise.all([
        this.deps.core.searchIndex({ docId: page.docId, pageIdx: page.pageIndex, query }).catch(() => ({ matches: [] as IndexMatch[] })),
        this.deps.core.searchPage({ id: page.docId, pageIdx: page.pageIndex, query }).catch(() => [] as SearchHighlight[]),
      ]);
      if (!this.isCurrent(generation)) return;
      const found = Array.isArray(hits) ? hits : [];
      const pageHits = found.length > 0 ? [{ page_idx: page.pageIndex, hits: found }] : [];
      this.observed.update({ indexMatches: Array.isArray(index?.matches) ? index.matches : [], pageHits, totalHits: found.length, currentHit: 0 });
      if (found.length > 0) this.deps.setHighlights(found);
      else this.deps.clearHighlights();
    } catch (error) {
      if (!this.isCurrent(generation)) return;
      console.error('Search failed:', error);
      this.clearResults();
    } finally {
      if (this.isCurrent(generation)) this.observed.update({ searching: false, reading: null });
    }
  }

  /** The core tells how far it has read the searched page; told only while that search runs. */
  readingProgress(event: ReadingEvent): void {
    const searched = this.searched;
    if (!this.observed.current.searching || !searched || event?.id !== searched.docId || event.pageIdx !== searched.pageIndex) return;
    const progress = Math.max(0, Math.min(100, Math.round(Number(event.progress) || 0)));
    this.observed.update({ reading: { pageIdx: event.pageIdx, progress } });
  }

  /** Shows a snippet's page with the query's hits on it; the counter stays as it is. */
  async navigate(match: IndexMatch): Promise<void> {
    const { currentPageId } = this.deps.target();
    const page = parsePageId(currentPageId);
    if (!page) return;
    const pageId = `${page.docId}:${match.page_index}`;
    console.log('[SearchPanel] Smart Navigation to page:', { pageId, char_offset: match.char_offset });
    const generation = this.generation;
    try {
      if (pageId !== currentPageId) this.deps.setCurrentPageId(pageId);
      const hits = await this.deps.core.searchPage({
        id: page.docId,
        pageIdx: match.page_index,
        query: this.observed.current.query.trim(),
      });
      if (this.closed || generation !== this.generation) return;
      if (Array.isArray(hits) && hits.length > 0) this.deps.setHighlights(hits);
      else {
        this.deps.notifyInfo(`Navigated to page ${match.page_index + 1}`);
        this.deps.clearHighlights();
      }
    } catch (error) {
      console.error('Smart navigation failed', error);
    }
  }

  close(): void {
    this.cancelTimer();
    this.closed = true;
    this.generation++;
    this.observed.update(EMPTY);
    this.deps.clearHighlights();
  }

  private isCurrent(generation: number): boolean {
    return !this.closed && generation === this.generation;
  }

  private schedule(): void {
    if (this.closed) return;
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.searchNow();
    }, SEARCH_DELAY_MS);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private clearResults(): void {
    this.observed.update({ pageHits: [], indexMatches: [], totalHits: 0, currentHit: 0, searching: false, reading: null });
    this.deps.clearHighlights();
  }
}
