import { describe, expect, it, vi } from 'vitest';
import { installShellTransport, schemeTransport, TOO_DEEP } from './ipcTransport';

const nested = (n: number) => {
  let v: unknown = 0;
  for (let i = 0; i < n; i++) v = [v];
  return v;
};

function recordingFetch(answer: unknown = { ok: true, value: null }) {
  const sent: { url: string; init: { method: string; body: string } }[] = [];
  const send = vi.fn(async (url: string, init: { method: string; body: string }) => {
    sent.push({ url, init });
    return { json: async () => answer };
  });
  return { send, sent };
}

describe('the scheme transport', () => {
  it('posts each call to its command address with the arguments as the body, and answers the envelope', async () => {
    const { send, sent } = recordingFetch({ ok: true, value: [1, 2] });
    const t = schemeTransport(send);
    expect(await t.post('plugin:fs|read_text_file', { path: '/a b/é.json' })).toEqual({ ok: true, value: [1, 2] });
    expect(await t.post('has_ocr_support', undefined as unknown as Record<string, unknown>)).toEqual({ ok: true, value: [1, 2] });
    expect(sent).toEqual([
      { url: 'ipc://localhost/plugin%3Afs%7Cread_text_file', init: { method: 'POST', body: '{"path":"/a b/é.json"}' } },
      { url: 'ipc://localhost/has_ocr_support', init: { method: 'POST', body: '{}' } },
    ]);
  });

  it('refuses a call nested deeper than the bound without sending it, the call itself counted', async () => {
    const { send, sent } = recordingFetch();
    const t = schemeTransport(send);
    expect(await t.post('get_setting', { key: nested(510) })).toEqual({ ok: true, value: null });
    expect(await t.post('get_setting', { key: nested(511) })).toEqual({ ok: false, error: TOO_DEEP });
    expect(await t.post('get_setting', { key: nested(100_000) })).toEqual({ ok: false, error: TOO_DEEP });
    expect(sent).toHaveLength(1);
  });

  it('answers a call that cannot be sent or read with its failure, never a rejection', async () => {
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    const down = schemeTransport(async () => {
      throw new TypeError('Load failed');
    });
    expect(await down.post('has_ocr_support', {})).toEqual({ ok: false, error: 'Load failed' });
    const unreadable = schemeTransport(async () => ({ json: async () => Promise.reject(new SyntaxError('bad answer')) }));
    expect(await unreadable.post('has_ocr_support', {})).toEqual({ ok: false, error: 'bad answer' });
    const { send } = recordingFetch();
    const answer = await schemeTransport(send).post('x', circular);
    expect(answer.ok).toBe(false);
    expect(send).not.toHaveBeenCalled();
  });

  it('keeps one request at the events address and hands each event to the subscribers of its name, past one that throws', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers: unknown[] = [
      {
        ok: true,
        value: [
          { event: 'pdf-file-changed', payload: 'doc-1' },
          { event: 'other', payload: 1 },
        ],
      },
      { ok: false, error: 'the call was dropped' },
      { ok: true, value: [{ event: 'pdf-file-changed', payload: { é: [2] } }] },
    ];
    const urls: string[] = [];
    let rest: () => void = () => {};
    const t = schemeTransport(async (url) => {
      urls.push(url);
      const next = answers.shift();
      if (next) return { json: async () => next };
      // the last request waits, as the shell holds it until an event comes
      return new Promise((resolve) => {
        rest = () => resolve({ json: async () => ({ ok: true, value: [] }) });
      });
    });
    const seen: unknown[] = [];
    t.subscribe('pdf-file-changed', () => {
      throw new Error('handler fault');
    });
    const id = t.subscribe('pdf-file-changed', (p) => seen.push(p));
    void t.followEvents();
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual(['doc-1']);
    // a failed request is made again after a pause, not at once
    expect(urls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(seen).toEqual(['doc-1', { é: [2] }]);
    expect(urls).toEqual(Array(4).fill('ipc://localhost/.events'));
    t.unsubscribe(id);
    rest();
    vi.useRealTimers();
    expect(console.error).toHaveBeenCalledTimes(2);
  });
});

describe('installShellTransport', () => {
  it.each([
    ['brevantile-app:', 'localhost', true],
    ['http:', '127.0.0.1:1420', true],
    ['https:', 'example.com', false],
    ['brevantile-app:', 'localhost.evil', false],
    ['null:', '', false],
  ])('on %s//%s installs: %s', (protocol, host, installed) => {
    const page: { __BREVANTILE_IPC__?: unknown } = {};
    installShellTransport({ protocol, host }, page);
    expect(page.__BREVANTILE_IPC__ !== undefined).toBe(installed);
  });
});
