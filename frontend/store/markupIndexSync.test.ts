import { invoke } from '../platform/ipc';
import { MarkupDirtyTracker, MarkupIndexSync } from './markupIndexSync';
import type { Markup } from './markup';

vi.mock('../platform/ipc', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const markup = (id: string, pageId: string, x = 0): Markup => ({
  id,
  type: 'linear',
  pageId,
  paths: [[{ x, y: 0 }, { x: x + 1, y: 0 }]],
  properties: { value: 1 },
});

let sync: MarkupIndexSync;

beforeEach(() => {
  vi.useFakeTimers();
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(true);
  sync = new MarkupIndexSync();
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
    expect(calls()).toEqual([
      ['markup_update', { pageId: 'doc:0', markupId: 'm', markup: { ...markup('m', 'doc:0', 9) } }],
    ]);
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
    expect(calls()).toEqual([
      ['markup_add', { markup: { id: 'o', type: 'count', paths: [], properties: {}, pageId: 'default' } }],
    ]);
  });

  it('drops pending updates when the whole store is reloaded and keys every record by its list', () => {
    sync.syncMarkupUpdate('doc:0', 'm', markup('m', 'doc:0', 7));
    void sync.bulkLoad({ 'doc:0': [markup('m', 'stale-page')] });
    vi.advanceTimersByTime(500);
    expect(calls()).toEqual([
      ['markup_bulk_load', { markups: { 'doc:0': [{ ...markup('m', 'doc:0') }] } }],
    ]);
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
