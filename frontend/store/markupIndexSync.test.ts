import { fakeCore } from '../platform/coreTestKit';
import { BULK_PART_MAX, MarkupDirtyTracker, MarkupIndexSync } from './markupIndexSync';
import type { Markup } from '../model/markup';

const invokeMock = vi.fn();

const markup = (id: string, pageId: string, x = 0): Markup => ({
  id,
  type: 'linear',
  pageId,
  paths: [
    [
      { x, y: 0 },
      { x: x + 1, y: 0 },
    ],
  ],
  properties: { value: 1 },
});

let sync: MarkupIndexSync;

beforeEach(() => {
  vi.useFakeTimers();
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(true);
  sync = new MarkupIndexSync(fakeCore(invokeMock));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const calls = () => invokeMock.mock.calls.map(([cmd, args]) => [cmd, args]);

describe('MarkupIndexSync', () => {
  it('sends ten quick updates of one markup as one markup_update 150 ms after the last, carrying the last', () => {
    for (let i = 0; i < 10; i++) {
      sync.syncMarkupUpdate('doc:0', 'm', markup('m', 'doc:0', i));
      vi.advanceTimersByTime(100);
    }
    expect(invokeMock).not.toHaveBeenCalled();
    vi.advanceTimersByTime(49);
    expect(invokeMock).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(calls()).toEqual([['markup_update', { pageId: 'doc:0', markupId: 'm', markup: { ...markup('m', 'doc:0', 9) } }]]);
  });

  it('shares one timer across pages and sends each pair in first-queued order under its own page id', () => {
    sync.syncMarkupUpdate('doc:3', 'b', markup('b', 'doc:3'));
    vi.advanceTimersByTime(100);
    sync.syncMarkupUpdate('other:1', 'a', markup('a', 'other:1'));
    vi.advanceTimersByTime(100);
    sync.syncMarkupUpdate('doc:3', 'b', markup('b', 'doc:3', 5));
    vi.advanceTimersByTime(150);
    expect(calls().map(([cmd, args]) => [cmd, (args as { pageId: string }).pageId, (args as { markupId: string }).markupId])).toEqual([
      ['markup_update', 'doc:3', 'b'],
      ['markup_update', 'other:1', 'a'],
    ]);
  });

  it('sends a delete at once, ahead of a pending update of the same markup', () => {
    sync.syncMarkupUpdate('doc:0', 'm', markup('m', 'doc:0'));
    sync.syncMarkupDelete('doc:0', 'm');
    expect(calls()).toEqual([['markup_delete', { pageId: 'doc:0', markupId: 'm' }]]);
    vi.advanceTimersByTime(150);
    expect(calls().map(([cmd]) => cmd)).toEqual(['markup_delete', 'markup_update']);
  });

  it('mirrors an addition under its filing page and fills the keys an old markup lacks', () => {
    const old = { id: 'o', type: 'count', pageId: '' } as unknown as Markup;
    sync.syncMarkupAdd(old);
    expect(calls()).toEqual([['markup_add', { markup: { id: 'o', type: 'count', paths: [], properties: {}, pageId: 'default' } }]]);
  });

  it('drops pending updates when the whole store is reloaded and keys every record by its list', () => {
    sync.syncMarkupUpdate('doc:0', 'm', markup('m', 'doc:0', 7));
    void sync.bulkLoad({ 'doc:0': [markup('m', 'stale-page')] });
    vi.advanceTimersByTime(500);
    expect(calls()).toEqual([['markup_bulk_load', { markups: { 'doc:0': [{ ...markup('m', 'doc:0') }] } }]]);
  });

  describe('a whole store larger than a part', () => {
    const many = (page: string, n: number, from = 0) => Array.from({ length: n }, (_, i) => markup(`m${from + i}`, page, i));
    /** Runs the tasks due now, and what their promises start, but not the tasks those schedule. */
    const oneTask = async () => {
      vi.runOnlyPendingTimers();
      for (let i = 0; i < 10; i++) await Promise.resolve();
    };
    const sent = () =>
      invokeMock.mock.calls.flatMap(([cmd, args]) =>
        cmd === 'markup_bulk_load' || cmd === 'markup_bulk_append'
          ? Object.entries((args as { markups: Record<string, { id: string }[]> }).markups).flatMap(([page, list]) => list.map((r) => `${page}/${r.id}`))
          : [],
      );

    it('goes in parts of at most BULK_PART_MAX, one per task, the first a bulk load naming every page, every markup once and in order', async () => {
      invokeMock.mockImplementation(async (_cmd, args) =>
        Object.values((args as { markups: Record<string, unknown[]> }).markups).reduce((n, list) => n + list.length, 0),
      );
      const markups = { 'doc:0': many('doc:0', BULK_PART_MAX + 500), 'doc:1': many('doc:1', 2 * BULK_PART_MAX, 90000), 'doc:2': [] };
      const loaded = sync.bulkLoad(markups);
      expect(calls().map(([cmd]) => cmd)).toEqual(['markup_bulk_load']);
      expect(Object.keys((calls()[0][1] as { markups: object }).markups)).toEqual(['doc:0', 'doc:1', 'doc:2']);
      while (vi.getTimerCount() > 0) {
        const before = calls().length;
        await oneTask();
        expect(calls().length - before).toBeLessThanOrEqual(1);
      }
      expect(await loaded).toBe(3 * BULK_PART_MAX + 500);
      expect(calls().map(([cmd]) => cmd)).toEqual(['markup_bulk_load', ...Array(3).fill('markup_bulk_append')]);
      for (const [, args] of calls()) {
        const size = Object.values((args as { markups: Record<string, unknown[]> }).markups).reduce((n, l) => n + l.length, 0);
        expect(size).toBeLessThanOrEqual(BULK_PART_MAX);
      }
      expect(sent()).toEqual(Object.entries(markups).flatMap(([page, list]) => list.map((m) => `${page}/${m.id}`)));
    });

    it('holds the changes made meanwhile until its last part has gone, and a newer reload stops it', async () => {
      void sync.bulkLoad({ 'doc:0': many('doc:0', 3 * BULK_PART_MAX) });
      sync.syncMarkupAdd(markup('new', 'doc:0'));
      sync.syncMarkupDelete('doc:0', 'm1');
      sync.syncMarkupUpdate('doc:0', 'm2', markup('m2', 'doc:0', 9));
      await vi.runAllTimersAsync();
      expect(calls().map(([cmd]) => cmd)).toEqual(['markup_bulk_load', 'markup_bulk_append', 'markup_bulk_append', 'markup_add', 'markup_delete', 'markup_update']);

      invokeMock.mockClear();
      void sync.bulkLoad({ 'doc:0': many('doc:0', 3 * BULK_PART_MAX) });
      await oneTask();
      const newer = sync.bulkLoad({ 'doc:0': [markup('only', 'doc:0')] });
      sync.syncMarkupAdd(markup('after', 'doc:0'));
      await vi.runAllTimersAsync();
      expect(await newer).toBe(true);
      expect(calls().map(([cmd]) => cmd)).toEqual(['markup_bulk_load', 'markup_bulk_append', 'markup_bulk_load', 'markup_add']);
    });
  });

  it('only warns when a mirroring command fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    invokeMock.mockRejectedValue('Failed to acquire state lock');
    sync.syncMarkupAdd(markup('m', 'doc:0'));
    sync.syncMarkupDelete('doc:0', 'm');
    sync.syncMarkupUpdate('doc:0', 'm', markup('m', 'doc:0'));
    vi.advanceTimersByTime(150);
    await vi.runAllTimersAsync();
    expect(warn.mock.calls).toEqual([
      ['[R-Tree Sync] markup_add failed:', 'Failed to acquire state lock'],
      ['[R-Tree Sync] markup_delete failed:', 'Failed to acquire state lock'],
      ['[R-Tree Sync debounced] markup_update failed:', 'Failed to acquire state lock'],
    ]);
  });
});

describe('MarkupDirtyTracker', () => {
  it('tracks added, changed and deleted markups until cleared', () => {
    const tracker = new MarkupDirtyTracker();
    tracker.markAdded('a');
    tracker.markDirty('b');
    tracker.markDeleted('b');
    tracker.markAllDirty([]);
    expect([tracker.isDirty('a'), tracker.isDirty('b')]).toEqual([true, false]);
    tracker.markAllDirty(['c', 'd']);
    expect(tracker.isDirty('d')).toBe(true);
    tracker.clearDirty();
    expect(['a', 'c', 'd'].some((id) => tracker.isDirty(id))).toBe(false);
  });
});
