// Mirrors markup changes into the core's markup store, which answers the
// visible-area and hit queries: additions and deletions at once, updates
// collected until 150 ms pass without another. A whole store goes in parts of
// a few thousand markups, each made and sent in a task of its own, so that
// neither the page nor the core's main thread is held by one huge call.
import { coreChannel, type CoreChannel, type MarkupRecord } from '../platform/coreCommands';
import { DEFAULT_PAGE_ID, type Markup } from '../model/markup';

export const UPDATE_DEBOUNCE_MS = 150;

/** Markups one part of a whole-store reload carries. */
export const BULK_PART_MAX = 2000;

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

type PageMap = Record<string, Markup[]>;

/**
 * A whole store cut into parts of at most `max` markups, in page and list
 * order. The first names every page (those whose markups come later with an
 * empty list), as the bulk load that empties the store must.
 */
export function bulkParts(markups: Record<string, Markup[]>, max = BULK_PART_MAX): PageMap[] {
  const parts: PageMap[] = [{}];
  let room = max;
  for (const [pageId, given] of Object.entries(markups)) {
    const list = Array.isArray(given) ? given : [];
    parts[0][pageId] = [];
    for (let at = 0; at < list.length;) {
      if (room === 0) {
        parts.push({});
        room = max;
      }
      const take = Math.min(room, list.length - at);
      parts[parts.length - 1][pageId] = list.slice(at, at + take);
      at += take;
      room -= take;
    }
  }
  return parts;
}

function recordsOf(part: PageMap): Record<string, MarkupRecord[]> {
  const records: Record<string, MarkupRecord[]> = {};
  for (const [pageId, list] of Object.entries(part)) records[pageId] = list.map((m) => toMarkupRecord(m, pageId));
  return records;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export type MarkupStoreCommands = Pick<CoreChannel, 'markupAdd' | 'markupUpdate' | 'markupDelete' | 'markupBulkLoad' | 'markupBulkAppend'>;

export class MarkupIndexSync {
  private readonly pending = new Map<string, PendingUpdate>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The newest whole-store reload and its number; an older one still sending its parts stops. */
  private latest: Promise<number> | null = null;
  private loads = 0;
  /** Changes made while a reload's parts are still going out: sent after its last, in their order. */
  private held: (() => void)[] | null = null;

  constructor(private readonly core: MarkupStoreCommands) {}

  syncMarkupAdd(markup: Markup, pageId: string = markup.pageId || DEFAULT_PAGE_ID): void {
    const record = toMarkupRecord(markup, pageId);
    this.send(() => this.core.markupAdd({ markup: record }).catch((error) => console.warn('[R-Tree Sync] markup_add failed:', error)));
  }

  syncMarkupUpdate(pageId: string, markupId: string, markup: Markup): void {
    // Re-setting a key keeps its first-queued position in the map.
    this.pending.set(JSON.stringify([pageId, markupId]), { pageId, markupId, record: toMarkupRecord(markup, pageId) });
    this.cancelTimer();
    this.timer = setTimeout(() => this.sendPendingUpdates(), UPDATE_DEBOUNCE_MS);
  }

  syncMarkupDelete(pageId: string, markupId: string): void {
    this.send(() => this.core.markupDelete({ pageId, markupId }).catch((error) => console.warn('[R-Tree Sync] markup_delete failed:', error)));
  }

  /**
   * Replaces the core's whole store: the first part at once as a bulk load,
   * the others appended a task apart; answers the markups the core received.
   * Pending and held changes are dropped: they are older than the markups
   * sent here and would put stale geometry back.
   */
  bulkLoad(markups: Record<string, Markup[]>): Promise<number> {
    this.cancelTimer();
    this.pending.clear();
    this.held = null;
    const [first, ...rest] = bulkParts(markups);
    const load = ++this.loads;
    const loaded = this.core.markupBulkLoad({ markups: recordsOf(first) });
    if (rest.length > 0) this.held = [];
    this.latest = rest.length === 0 ? loaded : this.sendParts(load, loaded, rest);
    return this.latest;
  }

  private async sendParts(load: number, first: Promise<number>, rest: PageMap[]): Promise<number> {
    const answers = [first];
    first.catch(() => {});
    for (const part of rest) {
      await nextTask();
      // a newer reload replaced this one: its answer is the store's
      if (load !== this.loads) return this.latest!;
      const appended = this.core.markupBulkAppend({ markups: recordsOf(part) });
      // handled here so that a failure waits for the answer below rather than going unheard meanwhile
      appended.catch(() => {});
      answers.push(appended);
    }
    this.release();
    return (await Promise.all(answers)).reduce((a, b) => a + b, 0);
  }

  /** Sends a change now, or after the last part of a reload under way. */
  private send(change: () => void): void {
    if (this.held) this.held.push(change);
    else change();
  }

  private release(): void {
    const held = this.held ?? [];
    this.held = null;
    for (const change of held) change();
  }

  private sendPendingUpdates(): void {
    this.timer = null;
    const updates = [...this.pending.values()];
    this.pending.clear();
    for (const { pageId, markupId, record } of updates) {
      this.send(() =>
        this.core.markupUpdate({ pageId, markupId, markup: record }).catch((error) => console.warn('[R-Tree Sync debounced] markup_update failed:', error)),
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

export const markupIndexSync = new MarkupIndexSync(coreChannel);
export const markupDirtyTracker = new MarkupDirtyTracker();
