import { ABORTED, isAbort, loadComparePage, type ComparePageDeps } from './compareLoader';
import { TARGET_TINT } from './compareTint';
import type { FetchedBytes } from '../../pageImages/pageLoader';

vi.mock('../../../platform/ipc', () => ({ buildSchemeUrl: (path: string) => `brevantile://localhost${path}` }));

/** A frame of one black pixel. */
function blackPixel(): ArrayBuffer {
  const bytes = new Uint8Array(20);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 1381519437, true);
  view.setUint32(4, 1, true);
  view.setUint32(8, 1, true);
  view.setUint32(12, 4, true);
  bytes[19] = 255;
  return bytes.buffer;
}

const answer = (status: number): FetchedBytes => ({ status, bytes: async () => blackPixel() });

function loader(respond: (url: string) => FetchedBytes, bounds: [number, number, number, number] = [0, 0, 1500, 100]) {
  const made: string[] = [];
  const destroyed: string[] = [];
  const deps: ComparePageDeps<string> = {
    fetchBytes: vi.fn(async (url: string) => respond(url)),
    invoke: vi.fn(async () => bounds) as ComparePageDeps<string>['invoke'],
    makeTexture: (frame) => {
      const name = `t${made.length}:${Array.from(frame.pixels).join(',')}`;
      made.push(name);
      return name;
    },
    destroyTexture: (t) => destroyed.push(t),
  };
  const load = (signal = new AbortController().signal) => loadComparePage(deps, { pdfId: 'doc', index: 2, tint: TARGET_TINT, signal });
  return { deps, made, destroyed, load };
}

describe('loading a compared page', () => {
  it('tints the whole page at zoom 3', async () => {
    const { load, deps } = loader(() => answer(200));
    const page = await load();
    expect(page).toEqual({ parts: [{ texture: 't0:220,38,38,255', x: 0, y: 0 }], width: 1, height: 1 });
    expect(deps.fetchBytes).toHaveBeenCalledWith('brevantile://localhost/rgba/page/doc/2.png?zoom=3', expect.objectContaining({ headers: { Accept: 'application/x-mupdf-rgba' } }));
  });

  it('falls back to tiles placed from the page origin when the page is too large', async () => {
    const { load } = loader((url) => answer(url.includes('/rgba/page/') ? 413 : 200), [10, 20, 1510, 120]);
    const page = await load();
    expect(page.parts.map(({ x, y }) => [x, y]).sort((p, q) => p[0] - q[0])).toEqual([
      [0, 0],
      [4095, 0],
    ]);
    expect([page.width, page.height]).toEqual([4500, 300]);
  });

  it.each([
    ['a failing page', () => answer(500), [0, 0, 10, 10], 'Compare page fetch failed: 500', 0],
    ['a failing tile', (url: string) => answer(url.includes('/rgba/page/') ? 413 : url.includes('x=0&') ? 200 : 404), [0, 0, 6000, 10], 'Compare tile fetch failed: 404', 1],
    ['an empty page', () => answer(413), [0, 0, 0, 10], 'Invalid page dimensions: 0 x 10', 0],
  ] as const)('gives up on %s and keeps no texture', async (_, respond, bounds, message, madeCount) => {
    const { load, made, destroyed } = loader(respond, [...bounds]);
    await expect(load()).rejects.toThrow(message);
    expect(made).toHaveLength(madeCount);
    expect(destroyed.sort()).toEqual(made.sort());
  });

  it('stops silently once a newer load took over', async () => {
    const abort = new AbortController();
    const { load, made } = loader(() => {
      abort.abort();
      return answer(200);
    });
    const failure = await load(abort.signal).catch((e: unknown) => e);
    expect((failure as Error).message).toBe(ABORTED);
    expect(isAbort(failure, abort.signal)).toBe(true);
    expect(made).toEqual([]);
  });
});
