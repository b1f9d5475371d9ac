import { PageLoader, resolvePage, type FetchedBytes, type PageSink } from './pageLoader';
import type { Project } from '../project/projectTypes';

vi.mock('../app/ipc', () => ({ buildSchemeUrl: (path: string) => `brevantile://localhost${path}` }));

function frame(width: number, height: number): ArrayBuffer {
  const bytes = new Uint8Array(16 + width * height * 4);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 1381519437, true);
  view.setUint32(4, width, true);
  view.setUint32(8, height, true);
  view.setUint32(12, width * 4, true);
  return bytes.buffer;
}

function project(pageCount = 3, deleted: number[] = []): Project {
  return {
    id: 'p',
    name: 'Job',
    pdfs: [{ id: 'doc', name: 'plan.pdf', pageCount, url: '', fileSize: 0, path: '/plan.pdf', deletedPageIndices: deleted }],
    markups: {},
    pageMetadata: {},
    createdAt: '',
    updatedAt: '',
  };
}

interface Placed {
  kind: 'page' | 'tile' | 'backdrop';
  id: number;
  x?: number;
  y?: number;
  w?: number;
  h?: number;
}

function harness(answer: (url: string) => Promise<FetchedBytes>, bounds: [number, number, number, number] = [0, 0, 612, 792]) {
  const placed: Placed[] = [];
  const destroyed: number[] = [];
  let next = 0;
  const sink: PageSink<number> = {
    exists: () => true,
    clear: () => placed.splice(0),
    makeTexture: () => ++next,
    destroyTexture: (t) => destroyed.push(t),
    showPage: (t) => placed.push({ kind: 'page', id: t }),
    startTiles: (w, h) => placed.push({ kind: 'backdrop', id: 0, w, h }),
    addTile: (t, x, y) => placed.push({ kind: 'tile', id: t, x, y }),
  };
  const urls: string[] = [];
  const invoke = vi.fn(async (cmd: string) => (cmd === 'get_page_dimensions' ? bounds : null));
  const deps = {
    fetchBytes: vi.fn((url: string, _init?: RequestInit) => {
      urls.push(url);
      return answer(url);
    }),
    invoke: invoke as never,
    sink,
    onLoading: vi.fn(),
    onLoaded: vi.fn(),
    notifyError: vi.fn(),
  };
  return { loader: new PageLoader(deps), deps, placed, destroyed, urls, invoke };
}

const okFrame = (w = 4, h = 2): FetchedBytes => ({ status: 200, bytes: async () => frame(w, h) });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('page loading', () => {
  it('shows the whole frame, fits, and prefetches the neighbours that exist and are not deleted', async () => {
    const h = harness(async () => okFrame());
    await h.loader.load(project(4, [2]), 'doc:1');
    expect(h.urls).toEqual(['brevantile://localhost/rgba/page/doc/1.png?zoom=3']);
    expect(h.deps.fetchBytes.mock.calls[0][1]).toMatchObject({ headers: { Accept: 'application/x-mupdf-rgba' } });
    expect(h.placed).toEqual([{ kind: 'page', id: 1 }]);
    expect(h.deps.onLoaded).toHaveBeenCalledTimes(1);
    expect(h.deps.onLoading.mock.calls).toEqual([[true], [false]]);
    expect(h.invoke).toHaveBeenCalledWith('prefetch_pages', { id: 'doc', pages: [0], zoom: 3 });
  });

  it('drops the answer of an earlier load of the same page, so only one image is placed', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let calls = 0;
    const h = harness(async () => {
      calls++;
      if (calls === 1) await gate;
      return okFrame();
    });
    const first = h.loader.load(project(), 'doc:0');
    await h.loader.load(project(), 'doc:0');
    release();
    await first;
    expect(h.placed.filter((p) => p.kind === 'page')).toHaveLength(1);
    expect(h.deps.onLoaded).toHaveBeenCalledTimes(1);
  });

  it('loads the page again from the core, as after a lost context, since the canvas keeps no bytes once uploaded', async () => {
    const h = harness(async () => okFrame());
    await h.loader.load(project(), 'doc:0');
    await h.loader.load(project(), 'doc:0');
    expect(h.urls).toEqual(['brevantile://localhost/rgba/page/doc/0.png?zoom=3', 'brevantile://localhost/rgba/page/doc/0.png?zoom=3']);
    expect(h.placed).toEqual([{ kind: 'page', id: 2 }]);
  });

  it('falls back to 1365-point tiles on 413 and places each at its world position', async () => {
    const h = harness(async (url) => (url.includes('/rgba/page/') ? { status: 413, bytes: async () => new ArrayBuffer(0) } : okFrame()), [
      0, 0, 2592, 1728,
    ]);
    await h.loader.load(project(), 'doc:0');
    expect(h.placed[0]).toEqual({ kind: 'backdrop', id: 0, w: 2592 * 3, h: 1728 * 3 });
    const tiles = h.placed.filter((p) => p.kind === 'tile').map((p) => [p.x, p.y]);
    expect(tiles.sort()).toEqual([
      [0, 0],
      [0, 4095],
      [4095, 0],
      [4095, 4095],
    ]);
    expect(h.urls).toContain('brevantile://localhost/rgba/tile/doc/0.png?zoom=3&x=1365&y=1365&w=1227&h=363');
    expect(h.deps.onLoaded).toHaveBeenCalledTimes(1);
    // no prefetch after a fallback
    expect(h.invoke).not.toHaveBeenCalledWith('prefetch_pages', expect.anything());
  });

  it.each([
    { name: 'a failing status', answer: { status: 500, bytes: async () => new ArrayBuffer(0) }, text: 'Failed to fetch RGBA: 500' },
    { name: 'a bad frame', answer: { status: 200, bytes: async () => new ArrayBuffer(8) }, text: 'RGBA response too short: 8 bytes' },
  ])('reports $name with the notice and leaves the layer empty', async ({ answer, text }) => {
    const h = harness(async () => answer);
    await h.loader.load(project(), 'doc:0');
    expect(h.placed).toEqual([]);
    expect(h.deps.notifyError).toHaveBeenCalledWith('Failed to load PDF page');
    expect(String((console.error as unknown as { mock: { calls: unknown[][] } }).mock.calls[0][2])).toContain(text);
    expect(h.deps.onLoading).toHaveBeenLastCalledWith(false);
  });

  it('refuses invalid tile-fallback bounds', async () => {
    const h = harness(async () => ({ status: 413, bytes: async () => new ArrayBuffer(0) }), [0, 0, 0, 792]);
    await h.loader.load(project(), 'doc:0');
    expect(h.deps.notifyError).toHaveBeenCalledWith('Failed to load PDF page');
    expect(h.placed).toEqual([]);
  });
});

describe('page ids', () => {
  it.each([
    ['doc', '[usePdfRenderer] Invalid pageId format:'],
    ['doc:x', '[usePdfRenderer] Invalid page index:'],
    ['other:0', '[usePdfRenderer] PDF not found for page:'],
    ['doc:3', '[usePdfRenderer] Page index out of range:'],
  ])('%s is refused with %s', (pageId, message) => {
    expect(resolvePage(project(), pageId)).toMatchObject({ kind: 'invalid', message });
  });

  it('reads document id and index', () => {
    expect(resolvePage(project(), 'doc:2')).toMatchObject({ kind: 'page', pdfId: 'doc', index: 2, pageCount: 3 });
    expect(resolvePage(null, 'doc:0')).toEqual({ kind: 'none' });
  });
});
