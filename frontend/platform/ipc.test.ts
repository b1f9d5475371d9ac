import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildSchemeUrl, initPlatform, invoke, listen, resetPlatformForTests, setTransport, type Transport } from './ipc';
import { followEvent } from './coreEvents';
import { debugLog, debugWarn } from './debug';

// A transport that answers from a table and lets the test send events.
function fakeTransport(answers: Record<string, unknown> = {}) {
  const handlers = new Map<number, { event: string; fn: (p: unknown) => void }>();
  let next = 1;
  const transport: Transport = {
    post: vi.fn(async (cmd: string) => (cmd in answers ? { ok: true as const, value: answers[cmd] } : { ok: false as const, error: `Command ${cmd} not found` })),
    subscribe: vi.fn((event: string, fn: (p: unknown) => void) => {
      handlers.set(next, { event, fn });
      return next++;
    }),
    unsubscribe: vi.fn((id: number) => void handlers.delete(id)),
  };
  const send = (event: string, payload: unknown) => {
    for (const h of [...handlers.values()]) if (h.event === event) h.fn(payload);
  };
  return { transport, send, handlers };
}

afterEach(() => {
  setTransport(undefined);
  resetPlatformForTests();
  vi.unstubAllGlobals();
});

describe('buildSchemeUrl', () => {
  it.each([
    ['linux', '/page/doc-1/0.png?zoom=0.15', 'brevantile://localhost/page/doc-1/0.png?zoom=0.15'],
    ['linux', 'rgba/page/doc-1/2', 'brevantile://localhost/rgba/page/doc-1/2'],
    ['windows', '/tile/d/1', 'http://brevantile.localhost/tile/d/1'],
    ['windows', 'page/d/1', 'http://brevantile.localhost/page/d/1'],
  ])('on %s builds %s as %s', async (platform, path, url) => {
    setTransport(fakeTransport({ 'plugin:os|platform': platform }).transport);
    await initPlatform();
    expect(buildSchemeUrl(path)).toBe(url);
  });

  it('reads the platform once and keeps it', async () => {
    const { transport } = fakeTransport({ 'plugin:os|platform': 'linux' });
    setTransport(transport);
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await initPlatform();
    await initPlatform();
    expect(transport.post).toHaveBeenCalledTimes(1);
    expect(console.log).toHaveBeenCalledWith('[platformUrl] Initialized platform: linux');
  });
});

describe('invoke', () => {
  it('resolves a command that returns nothing with null and rejects with the plain error text', async () => {
    setTransport(fakeTransport({ take_pending_open_path: null, clear: undefined }).transport);
    await expect(invoke('take_pending_open_path')).resolves.toBeNull();
    await expect(invoke('clear')).resolves.toBeNull();
    await expect(invoke('missing', {})).rejects.toBe('Command missing not found');
  });
});

describe('event subscriptions', () => {
  it('delivers the payload until unlistened', async () => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    const seen: unknown[] = [];
    const unlisten = await listen<string>('open-project-file', (e) => seen.push(e.payload));
    fake.send('open-project-file', '/a.bvx');
    unlisten();
    fake.send('open-project-file', '/b.bvx');
    expect(seen).toEqual(['/a.bvx']);
    expect(fake.handlers.size).toBe(0);
  });

  it('ends a subscription whose view went away before it was set up', async () => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    const seen: unknown[] = [];
    const stop = followEvent('pdf-file-changed', (p) => seen.push(p));
    stop();
    await Promise.resolve();
    await Promise.resolve();
    fake.send('pdf-file-changed', 'doc-1');
    expect(seen).toEqual([]);
    expect(fake.handlers.size).toBe(0);
  });

  it('leaves the view working without the event when subscribing fails', async () => {
    setTransport(undefined);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const stop = followEvent('pdf-file-changed', () => {});
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    expect(() => stop()).not.toThrow();
  });
});

describe('debug output', () => {
  it.each([
    ['1', true],
    ['true', false],
    [null, false],
  ])('with "brevantile:debug" = %s writes: %s', (value, written) => {
    vi.stubGlobal('localStorage', { getItem: (k: string) => (k === 'brevantile:debug' ? value : null) });
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    debugLog('a');
    debugWarn('b');
    expect(log.mock.calls.length > 0).toBe(written);
    expect(warn.mock.calls.length > 0).toBe(written);
  });

  it('counts storage that cannot be read as off', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('denied');
      },
    });
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    debugLog('a');
    expect(log).not.toHaveBeenCalled();
  });
});
