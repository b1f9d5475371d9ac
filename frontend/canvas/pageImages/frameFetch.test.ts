import { deflateSync } from 'node:zlib';
import { DEFLATED_RGBA, FRAME_BYTES_HEADER, RGBA_ACCEPT, frameFetch } from './frameFetch';

const frame = new Uint8Array(16 + 64 * 4).map((_, i) => (i < 16 ? i : 255));

/** A scheme that answers a frame in the form the request's Accept asks for, and records what was asked. */
function scheme(answerAs?: string, stated: string | null = String(frame.byteLength)) {
  const asked: (string | null)[] = [];
  const fetchImpl = async (_url: string, init: RequestInit) => {
    const accept = new Headers(init.headers).get('Accept');
    asked.push(accept);
    const type = answerAs ?? (accept === DEFLATED_RGBA ? DEFLATED_RGBA : RGBA_ACCEPT);
    const body = type === DEFLATED_RGBA ? deflateSync(frame) : frame;
    const headers: Record<string, string> = { 'Content-Type': type };
    if (type === DEFLATED_RGBA && stated !== null) headers[FRAME_BYTES_HEADER] = stated;
    return new Response(body, { status: 200, headers });
  };
  return { asked, fetchImpl };
}

describe('frameFetch', () => {
  it.each([
    { name: 'a frame is asked for deflated', accept: RGBA_ACCEPT, sent: DEFLATED_RGBA },
    { name: 'other answers are asked for as they were', accept: 'image/png', sent: 'image/png' },
  ])('$name, and the raw bytes come back', async ({ accept, sent }) => {
    const { asked, fetchImpl } = scheme();
    const answer = await frameFetch(fetchImpl)('brevantile://localhost/rgba/page/d/0.png?zoom=1', { headers: { Accept: accept } });
    expect(asked).toEqual([sent]);
    expect(answer.status).toBe(200);
    expect(new Uint8Array(await answer.bytes())).toEqual(frame);
  });

  it.each([
    { name: 'no length', stated: null },
    { name: 'a length that is no number', stated: '12abc' },
    { name: 'a length of nothing', stated: '0' },
    { name: 'a length past any frame', stated: String(2 ** 40) },
  ])('inflates a frame that states $name as one that states its length', async ({ stated }) => {
    const { fetchImpl } = scheme(undefined, stated);
    const answer = await frameFetch(fetchImpl)('x', { headers: { Accept: RGBA_ACCEPT } });
    expect(new Uint8Array(await answer.bytes())).toEqual(frame);
  });

  it('fails with its step when the frame inflates to fewer bytes than stated', async () => {
    const { fetchImpl } = scheme(undefined, String(frame.byteLength + 1));
    const answer = await frameFetch(fetchImpl)('x', { headers: { Accept: RGBA_ACCEPT } });
    await expect(answer.bytes()).rejects.toThrow(`${frame.byteLength} bytes came out, ${frame.byteLength + 1} stated`);
  });

  it('takes a raw answer to a deflated request as it is', async () => {
    const { fetchImpl } = scheme(RGBA_ACCEPT);
    const answer = await frameFetch(fetchImpl)('x', { headers: { Accept: RGBA_ACCEPT } });
    expect(new Uint8Array(await answer.bytes())).toEqual(frame);
  });

  it('fails with its step when the deflated bytes are broken', async () => {
    const fetchImpl = async () => new Response(new Uint8Array([1, 2, 3, 4, 5]), { headers: { 'Content-Type': DEFLATED_RGBA } });
    const answer = await frameFetch(fetchImpl)('x', { headers: { Accept: RGBA_ACCEPT } });
    await expect(answer.bytes()).rejects.toThrow(/^Failed to inflate a frame of 5 bytes: /);
  });

  it('keeps the signal and the other settings of the request', async () => {
    const seen: RequestInit[] = [];
    const abort = new AbortController();
    const fetchImpl = async (_url: string, init: RequestInit) => {
      seen.push(init);
      return new Response(frame, { headers: { 'Content-Type': RGBA_ACCEPT } });
    };
    await frameFetch(fetchImpl)('x', { headers: { Accept: RGBA_ACCEPT }, signal: abort.signal, cache: 'no-store' });
    expect(seen[0].signal).toBe(abort.signal);
    expect(seen[0].cache).toBe('no-store');
  });
});
