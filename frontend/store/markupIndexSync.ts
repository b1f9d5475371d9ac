// Mirrors markup changes into the core's markup store, which answers the
// visible-area and hit queries: additions and deletions at once, updates
// collected until 150 ms pass without another.
import { invoke } from '../platform/ipc';
import { DEFAULT_PAGE_ID, type Markup, type Point } from './markup';

export const UPDATE_DEBOUNCE_MS = 150;

/** The record the core stores: all five keys, always present. */
export interface MarkupRecord {
  id: string;
  type: string;
  paths: Point[][];
  properties: unknown;
  pageId: string;
}

/** `pageId` is the key the markup is filed under, which the core files it by. */
export function toMarkupRecord(markup: Markup, pageId: string): MarkupRecord {
  return {
    id: markup.id,
    type: markup.type,
    paths: Array.isArray(markup.paths) ? markup.paths : [],
    properties: markup.properties ?? {},
    pageId,
  };
}

interface PendingUpdate {
  pageId: string;
  markupId: string;
  record: MarkupRecord;
}

export class MarkupIndexSync {
  private readonly pending = new Map<string, PendingUpdate>();
  private timer: ReturnType<typeof setTimeout> | null = null;

  syncMarkupAdd(markup: Markup, pageId: string = markup.pageId || DEFAULT_PAGE_ID): void {
    invoke('markup_add', { markup: toMarkupRecord(markup, pageId) }).catch((error) =>
      console.warn('[R-Tree Sync] markup_add failed:', error),
    );
  }

  syncMarkupUpdate(pageId: string, markupId: string, markup: Markup): void {
    // Re-setting a key keeps its first-queued position in the map.
    this.pending.set(JSON.stringify([pageId, markupId]), { pageId, markupId, record: toMarkupRecord(markup, pageId) });
    this.cancelTimer();
    this.timer = setTimeout(() => this.sendPendingUpdates(), UPDATE_DEBOUNCE_MS);
  }

  syncMarkupDelete(pageId: string, markupId: string): void {
    invoke('markup_delete', { pageId, markupId }).catch((error) =>
      console.warn('[R-Tree Sync] markup_delete failed:', error),
    );
  }

  /**
   * Replaces the core's whole store. Pending updates are dropped: they are
   * older than the markups sent here and would put stale geometry back.
   */
  bulkLoad(markups: Record<string, Markup[]>): Promise<number> {
    this.cancelTimer();
    this.pending.clear();
    const records: Record<string, MarkupRecord[]> = {};
    for (const [pageId, list] of Object.entries(markups)) {
      records[pageId] = (Array.isArray(list) ? list : []).map((m) => toMarkupRecord(m, pageId));
    }
    return invoke<number>('markup_bulk_load', { markups: records });
  }

  private sendPendingUpdates(): void {
    this.timer = null;
    const updates = [...this.pending.values()];
    this.pending.clear();
    for (const { pageId, markupId, record } of updates) {
      invoke('markup_update', { pageId, markupId, markup: record }).catch((error) =>
        console.warn('[R-Tree Sync debounced] markup_update failed:', error),
      );
    }
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** Tells the canvas which markups to draw again. */
export class MarkupDirtyTracker {
  private readonly dirty = new Set<string>();

  markDirty(id: string): void {
    this.dirty.add(id);
  }

  markAdded(id: string): void {
    this.dirty.add(id);
  }

  /** A deleted markup is not drawn again. */
  markDeleted(id: string): void {
    this.dirty.delete(id);
  }

  markAllDirty(ids: Iterable<string>): void {
    for (const id of ids) this.dirty.add(id);
  }

  isDirty(id: string): boolean {
    return this.dirty.has(id);
  }

  clearDirty(): void {
    this.dirty.clear();
  }
}

export const markupIndexSync = new MarkupIndexSync();
export const markupDirtyTracker = new MarkupDirtyTracker();
