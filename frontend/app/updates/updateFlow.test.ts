import { fakeCore } from '../../platform/coreTestKit';
import { onFileChanged } from '../fileChanges';
import { megabytes, percentOf, readNotes, UpdateFlow, updateNotice, type DownloadEvent, type UpdaterService } from './updateFlow';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function service(events: DownloadEvent[], over: Partial<UpdaterService> = {}): UpdaterService {
  return {
    check: vi.fn(async () => ({ version: '2.1.0', currentVersion: '2.0.0', body: 'Fixes' })),
    download: vi.fn(async (on) => events.forEach(on)),
    install: vi.fn(async () => {}),
    ...over,
  };
}

describe('the update flow', () => {
  it('reads critical notes and the progress figures', () => {
    expect(readNotes('[CRITICAL]  Fixes')).toEqual({ critical: true, notes: 'Fixes' });
    expect(readNotes('Fixes [CRITICAL]')).toEqual({ critical: false, notes: 'Fixes [CRITICAL]' });
    expect(percentOf({ downloaded: 52_428_800, total: 104_857_600 })).toBe(50);
    expect([megabytes(52_428_800), megabytes(104_857_600)]).toEqual([50, 100]);
    expect(percentOf({ downloaded: 10, total: 0 })).toBe(0);
  });

  it('downloads at once and shows each stage in the one notice', async () => {
    const seen: (string | undefined)[] = [];
    const flow = new UpdateFlow(service([{ event: 'Started' }, { event: 'Progress', chunkLength: 10 }, { event: 'Finished' }]), async () => {});
    flow.subscribe(() => seen.push(updateNotice(flow.current)?.title));
    await flow.start();
    expect(seen).toContain('Downloading update v2.1.0… 0% (…)');
    expect(flow.current.status).toBe('ready');
    expect(updateNotice(flow.current)).toMatchObject({ kind: 'success', title: 'Update v2.1.0 ready', description: 'Relaunch to finish installing.', action: 'install' });
  });

  it('flushes saves before installing, and reports a failed install', async () => {
    const order: string[] = [];
    const svc = service([{ event: 'Finished' }], { install: vi.fn(async () => void order.push('install')) });
    const flow = new UpdateFlow(svc, async () => void order.push('flush'));
    await flow.start();
    await flow.install();
    expect(order).toEqual(['flush', 'install']);
    const failing = new UpdateFlow(service([{ event: 'Finished' }], { install: vi.fn(async () => Promise.reject('disk full')) }), async () => {});
    await failing.start();
    await failing.install();
    expect(failing.current).toMatchObject({ status: 'error', error: 'disk full' });
    expect(updateNotice(failing.current)?.title).toBe('Update failed');
  });

  it('lets a failed critical download be closed, and retries it from Update Now', async () => {
    let attempts = 0;
    const svc = service([], {
      check: vi.fn(async () => ({ version: '3.0.0', currentVersion: '2.0.0', body: '[CRITICAL] Security' })),
      download: vi.fn(async (on: (e: DownloadEvent) => void) => {
        attempts++;
        if (attempts === 1) throw new Error('network down');
        on({ event: 'Finished' });
      }),
    });
    const flow = new UpdateFlow(svc, async () => {});
    await flow.start();
    expect(flow.current).toMatchObject({ status: 'error', critical: true, criticalDialogShown: true, notes: 'Security' });
    flow.closeCriticalDialog();
    expect(flow.current.criticalDialogShown).toBe(false);
    await flow.install();
    expect(attempts).toBe(2);
    expect(svc.install).toHaveBeenCalledTimes(1);
  });

  it('says nothing when no update is offered or the check fails', async () => {
    const none = new UpdateFlow(service([], { check: vi.fn(async () => null) }), async () => {});
    await none.start();
    const broken = new UpdateFlow(service([], { check: vi.fn(async () => Promise.reject('offline')) }), async () => {});
    await broken.start();
    expect([updateNotice(none.current), updateNotice(broken.current)]).toEqual([null, null]);
    expect(broken.current.error).toBe('offline');
  });
});

describe('a changed document file', () => {
  it('drops the cached pages, tells the user and marks the document, even when invalidation fails', async () => {
    for (const invoke of [vi.fn(async () => null), vi.fn(async () => Promise.reject('gone'))]) {
      const deps = { core: fakeCore(invoke), notify: vi.fn(), changed: vi.fn() };
      await onFileChanged(deps, 'doc');
      expect(invoke).toHaveBeenCalledWith('invalidate_pdf_cache', { id: 'doc' });
      expect(deps.notify).toHaveBeenCalledWith('PDF file updated', 'Refreshing document cache...');
      expect(deps.changed).toHaveBeenCalledWith('doc');
    }
  });
});
