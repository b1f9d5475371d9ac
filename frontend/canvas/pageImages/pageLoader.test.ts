import { fakeCore } from '../../platform/coreTestKit';
import type { FetchedBytes } from './frameFetch';
import { PageLoader, resolvePage, type PageSink } from './pageLoader';
import { PageTextureCache } from './pageTextureCache';
import type { Project } from '../../project/projectTypes';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (path: string) => `brevantile://localhost${path}` }));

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

interface Shown {
  kind: 'show' | 'part';
  textures: string[];
}

const LETTER: [number, number, number, number] = [0, 0, 612, 792];

/**
 * A loader over a fake canvas of 1000 x 800 CSS pixels: textures are named
 * after the frame they came from, and what the layer shows is recorded.
 */
function harness(answer: (url: string) => Promise<FetchedBytes>, bounds = LETTER, screen = { width: 1000, height: 800 }) {
  const shown: Shown[] = [];
  const destroyed: string[] = [];
  /** Each texture made, by its frame's size, and whether it gets mipmaps. */
  const made: [string, boolean][] = [];
  let next = 0;
  const sink: PageSink<string> = {
    exists: () => true,
    clear: () => shown.splice(0),
    makeTexture: (f, drawnSmaller) => {
      made.push([`${f.width}x${f.height}`, drawnSmaller]);
      return `${++next}:${f.width}x${f.height}`;
    },
    destroyTexture: (t) => destroyed.push(t),
    show: (image) => shown.push({ kind: 'show', textures: image.parts.map((p) => p.texture) }),
    addPart: (part) => shown.push({ kind: 'part', textures: [part.texture] }),
  };
  const cache = new PageTextureCache<string>((t) => destroyed.push(t));
  const urls: string[] = [];
  const invoke = vi.fn(async (cmd: string) => (cmd === 'get_page_dimensions' ? bounds : null));
  const deps = {
    fetchBytes: vi.fn((url: string, _init?: RequestInit) => {
      urls.push(url.replace('brevantile://localhost', ''));
      return answer(url);
    }),
    core: fakeCore(invoke),
    sink,
    cache,
    screen: () => screen,
    devicePixelRatio: () => 1,
    onLoading: vi.fn(),
    onLoaded: vi.fn(),
    notifyError: vi.fn(),
  };
  return { loader: new PageLoader(deps), deps, shown, destroyed, urls, invoke, cache, made };
}

/** A frame as large as the zoom in the address asks for on a letter page (tiles: 4 x 2). */
function sized(url: string): FetchedBytes {
  const zoom = Number(/zoom=([\d.]+)/.exec(url)?.[1] ?? 3);
  if (url.includes('/rgba/tile/')) return okFrame();
  return okFrame(Math.round(612 * zoom), Math.round(792 * zoom));
}

const okFrame = (w = 4, h = 2): FetchedBytes => ({ status: 200, bytes: async () => frame(w, h) });
/** Lets the reading ahead, which is not awaited, run to its end. */
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('page loading', () => {
  it('shows one image sized for the screen at fit, fits once, and asks for nothing at zoom 3', async () => {
    const h = harness(async (url) => sized(url));
    await h.loader.load(project(4, [2]), 'doc:1');
    await settle();
    expect(h.urls).toEqual(['/rgba/page/doc/1.png?zoom=0.95', '/rgba/page/doc/0.png?zoom=0.95']);
    expect(h.deps.fetchBytes.mock.calls[0][1]).toMatchObject({ headers: { Accept: 'application/x-mupdf-rgba' } });
    expect(h.shown).toEqual([{ kind: 'show', textures: ['1:581x752'] }]);
    expect(h.deps.onLoaded).toHaveBeenCalledTimes(1);
    expect(h.deps.onLoading.mock.calls).toEqual([[true], [false]]);
    expect(h.invoke).not.toHaveBeenCalledWith('prefetch_pages', expect.anything());
  });

  it.each([
    { name: 'the image for the screen at fit is drawn at its size: no mipmaps', screen: { width: 1000, height: 800 }, status: 200, made: [['581x752', false]] },
    { name: 'the whole page at zoom 3 is drawn shrunk: mipmaps', screen: { width: 0, height: 0 }, status: 200, made: [['1836x2376', true]] },
    { name: 'the tiles of a page too large are drawn shrunk: mipmaps', screen: { width: 0, height: 0 }, status: 413, made: [['4x2', true]] },
  ])('$name', async ({ screen, status, made }) => {
    const h = harness(async (url) => (url.includes('/rgba/page/') && status === 413 ? { status, bytes: async () => new ArrayBuffer(0) } : sized(url)), LETTER, screen);
    await h.loader.load(project(1), 'doc:0');
    await settle();
    expect(h.made).toEqual(made);
  });

  it('reads the neighbours ahead and shows a neighbour at once', async () => {
    const h = harness(async (url) => sized(url));
    await h.loader.load(project(3), 'doc:1');
    await settle();
    expect(h.urls.slice(1)).toEqual(['/rgba/page/doc/0.png?zoom=0.95', '/rgba/page/doc/2.png?zoom=0.95']);
    const fetched = h.urls.length;
    await h.loader.load(project(3), 'doc:2');
    await settle();
    expect(h.urls.length).toBe(fetched);
    expect(h.shown).toEqual([{ kind: 'show', textures: ['3:581x752'] }]);
    expect(h.deps.onLoaded).toHaveBeenCalledTimes(2);
  });

  it('reads ahead and tells the page presented only once a frame showing the page has been drawn', async () => {
    const h = harness(async (url) => sized(url));
    let drawn!: () => void;
    const presented = vi.fn();
    Object.assign(h.deps, { afterDrawn: () => new Promise<void>((r) => (drawn = r)), onPresented: presented });
    await h.loader.load(project(3), 'doc:1');
    await settle();
    expect(h.urls).toEqual(['/rgba/page/doc/1.png?zoom=0.95']);
    expect(presented).not.toHaveBeenCalled();
    drawn();
    await settle();
    expect(presented.mock.calls).toEqual([['doc:1']]);
    expect(h.urls.slice(1)).toEqual(['/rgba/page/doc/0.png?zoom=0.95', '/rgba/page/doc/2.png?zoom=0.95']);
  });

  it('tells no page presented whose load another page replaced before its frame was drawn', async () => {
    const h = harness(async (url) => sized(url));
    const draws: (() => void)[] = [];
    const presented = vi.fn();
    Object.assign(h.deps, { afterDrawn: () => new Promise<void>((r) => draws.push(r)), onPresented: presented });
    await h.loader.load(project(3), 'doc:0');
    await settle();
    await h.loader.load(project(3), 'doc:2');
    await settle();
    for (const drawn of draws) drawn();
    await settle();
    expect(presented.mock.calls).toEqual([['doc:2']]);
  });

  it('shows a page left behind again without asking the core', async () => {
    const h = harness(async (url) => sized(url));
    await h.loader.load(project(9), 'doc:0');
    await settle();
    await h.loader.load(project(9), 'doc:5');
    await settle();
    const fetched = h.urls.length;
    await h.loader.load(project(9), 'doc:0');
    await settle();
    expect(h.urls.slice(fetched)).toEqual([]);
    expect(h.shown).toEqual([{ kind: 'show', textures: ['1:581x752'] }]);
  });

  it('drops the answer of an earlier load of the same page, so only one image is placed', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let calls = 0;
    const h = harness(async (url) => {
      calls++;
      if (calls === 1) await gate;
      return sized(url);
    });
    const first = h.loader.load(project(), 'doc:0');
    await vi.waitFor(() => expect(calls).toBe(1));
    await h.loader.load(project(), 'doc:0');
    release();
    await first;
    expect(h.shown.map((s) => s.textures)).toEqual([['1:581x752']]);
    expect(h.deps.onLoaded).toHaveBeenCalledTimes(1);
    expect(h.destroyed).toEqual([]);
  });

  describe('a page drawn ahead of its open', () => {
    /** A harness whose first image at fit answers only when released. */
    function held(first: () => Promise<FetchedBytes>) {
      let release!: () => void;
      const gate = new Promise<void>((r) => (release = r));
      let calls = 0;
      const h = harness(async (url) => {
        calls++;
        if (calls === 1) {
          await gate;
          return first();
        }
        return sized(url);
      });
      return { h, release, calls: () => calls };
    }

    it('is asked for once: the load that follows waits for it and shows it', async () => {
      const { h, release, calls } = held(async () => sized('/rgba/page/doc/0.png?zoom=0.95'));
      h.loader.preload({ pdfId: 'doc', index: 0 });
      await vi.waitFor(() => expect(calls()).toBe(1));
      const loading = h.loader.load(project(1), 'doc:0');
      await settle();
      expect(h.shown).toEqual([]);
      release();
      await loading;
      expect(h.urls).toEqual(['/rgba/page/doc/0.png?zoom=0.95']);
      expect(h.invoke.mock.calls.filter(([cmd]) => cmd === 'get_page_dimensions')).toHaveLength(1);
      expect(h.shown).toEqual([{ kind: 'show', textures: ['1:581x752'] }]);
      expect(h.deps.onLoaded).toHaveBeenCalledTimes(1);
      expect(h.destroyed).toEqual([]);
    });

    it('that failed leaves the load to ask again', async () => {
      const { h, release } = held(async () => ({ status: 500, bytes: async () => new ArrayBuffer(0) }));
      h.loader.preload({ pdfId: 'doc', index: 0 });
      const loading = h.loader.load(project(1), 'doc:0');
      release();
      await loading;
      expect(h.urls).toEqual(['/rgba/page/doc/0.png?zoom=0.95', '/rgba/page/doc/0.png?zoom=0.95']);
      expect(h.shown).toEqual([{ kind: 'show', textures: ['1:581x752'] }]);
    });

    it('is kept for its page when another page is loaded meanwhile, and let go when the layer went', async () => {
      const kept = held(async () => sized('/rgba/page/doc/0.png?zoom=0.95'));
      kept.h.loader.preload({ pdfId: 'doc', index: 0 });
      await kept.h.loader.load(project(2), 'doc:1');
      kept.release();
      await vi.waitFor(() => expect(kept.h.cache.previewOf('doc:0')).toBeDefined());
      const asked = kept.h.urls.length;
      await kept.h.loader.load(project(2), 'doc:0');
      expect(kept.h.urls.length).toBe(asked);
      expect(kept.h.shown.at(-1)?.textures).toEqual(kept.h.cache.previewOf('doc:0')?.parts.map((p) => p.texture));

      const gone = held(async () => sized('/rgba/page/doc/0.png?zoom=0.95'));
      gone.h.loader.preload({ pdfId: 'doc', index: 0 });
      await vi.waitFor(() => expect(gone.calls()).toBe(1));
      gone.h.deps.sink.exists = () => false;
      gone.release();
      await vi.waitFor(() => expect(gone.h.destroyed).toEqual(['1:581x752']));
      expect(gone.h.cache.previewOf('doc:0')).toBeUndefined();
    });
  });

  it('without a screen to size it for, asks for the page whole at zoom 3, in 1365-point tiles on 413', async () => {
    const h = harness(async (url) => (url.includes('/rgba/page/') ? { status: 413, bytes: async () => new ArrayBuffer(0) } : okFrame()), [0, 0, 2592, 1728], {
      width: 0,
      height: 0,
    });
    await h.loader.load(project(), 'doc:0');
    expect(h.urls[0]).toBe('/rgba/page/doc/0.png?zoom=3');
    // each tile as it comes, then the whole mosaic as the page's image
    expect(h.shown.map((s) => s.kind)).toEqual(['part', 'part', 'part', 'part', 'show']);
    const tiles = h.cache.fullOf('doc:0')!.parts.map((p) => [p.x, p.y]);
    expect(tiles.sort()).toEqual([
      [0, 0],
      [0, 4095],
      [4095, 0],
      [4095, 4095],
    ]);
    expect(h.urls).toContain('/rgba/tile/doc/0.png?zoom=3&x=1365&y=1365&w=1227&h=363');
    expect(h.deps.onLoaded).toHaveBeenCalledTimes(1);
  });

  const tileFails =
    (preview: boolean) =>
    async (url: string): Promise<FetchedBytes> => {
      if (url.includes('/rgba/page/')) return url.includes('zoom=3') || !preview ? { status: 413, bytes: async () => new ArrayBuffer(0) } : okFrame();
      // the core renders the small corner tile, and refuses the large ones
      return url.includes('x=1365&y=1365') ? okFrame() : { status: 413, bytes: async () => new ArrayBuffer(0) };
    };

  it('shows a sheet too large for one zoom-3 frame by its image at fit alone, never asking for zoom 3', async () => {
    const h = harness(tileFails(true), [0, 0, 2592, 1728]);
    await h.loader.load(project(), 'doc:0');
    expect(h.shown).toEqual([{ kind: 'show', textures: ['1:4x2'] }]);
    expect(h.urls.filter((u) => u.includes('zoom=3'))).toEqual([]);
    expect(h.deps.notifyError).not.toHaveBeenCalled();
  });

  it('places each tile as it comes when no image at fit came, and keeps those placed on a failure', async () => {
    const h = harness(tileFails(false), [0, 0, 2592, 1728]);
    await h.loader.load(project(), 'doc:0');
    expect(h.shown).toEqual([{ kind: 'part', textures: ['1:4x2'] }]);
    expect(h.destroyed).toEqual([]);
  });

  it.each([
    { name: 'a failing status', answer: { status: 500, bytes: async () => new ArrayBuffer(0) }, text: 'Failed to fetch RGBA: 500' },
    { name: 'a bad frame', answer: { status: 200, bytes: async () => new ArrayBuffer(8) }, text: 'RGBA response too short: 8 bytes' },
  ])('reports $name with the notice and leaves the layer empty', async ({ answer, text }) => {
    const h = harness(async () => answer);
    await h.loader.load(project(), 'doc:0');
    expect(h.shown).toEqual([]);
    expect(h.deps.notifyError).toHaveBeenCalledWith('Failed to load PDF page');
    expect(String((console.error as unknown as { mock: { calls: unknown[][] } }).mock.calls[0][2])).toContain(text);
    expect(h.deps.onLoading).toHaveBeenLastCalledWith(false);
  });

  it('refuses invalid tile-fallback bounds', async () => {
    const h = harness(async () => ({ status: 413, bytes: async () => new ArrayBuffer(0) }), [0, 0, 0, 792]);
    await h.loader.load(project(), 'doc:0');
    expect(h.deps.notifyError).toHaveBeenCalledWith('Failed to load PDF page');
    expect(h.shown).toEqual([]);
  });
});

describe('page images for another view', () => {
  const tooLarge = async (url: string): Promise<FetchedBytes> => (url.includes('/rgba/page/') ? { status: 413, bytes: async () => new ArrayBuffer(0) } : okFrame());

  it('hands over the tiles of a large page together, without touching the page layer or the cache', async () => {
    const h = harness(tooLarge, [0, 0, 2592, 1728]);
    const image = await h.loader.sharpImage({ pdfId: 'doc', index: 4 }, () => true);
    expect(image?.parts).toHaveLength(4);
    expect(h.shown).toEqual([]);
    expect(h.cache.fullOf('doc:4')).toBeUndefined();
    expect(h.urls[0]).toBe('/rgba/page/doc/4.png?zoom=3');
  });

  it('asks for no more tiles once its signal ends, and keeps none of those that came', async () => {
    const abort = new AbortController();
    const h = harness(tooLarge, [0, 0, 10920, 1365]);
    h.deps.fetchBytes.mockImplementation(async (url: string, init?: RequestInit) => {
      if (init?.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
      h.urls.push(url);
      if (url.includes('/rgba/tile/')) abort.abort();
      return tooLarge(url);
    });
    await expect(h.loader.sharpImage({ pdfId: 'doc', index: 0 }, () => !abort.signal.aborted, abort.signal)).rejects.toThrow('aborted');
    await settle();
    // of eight tiles, only the one asked before the abort
    expect(h.urls.filter((u) => u.includes('/rgba/tile/'))).toHaveLength(1);
    expect(h.destroyed).toEqual(['1:4x2']);
  });

  it('keeps no tile that comes after another failed, and asks for no more', async () => {
    let release = () => {};
    const late = new Promise<void>((r) => (release = r));
    const h = harness(
      async (url) => {
        if (!url.includes('/rgba/tile/')) return tooLarge(url);
        if (url.includes('x=0&')) return { status: 500, bytes: async () => new ArrayBuffer(0) };
        await late;
        return okFrame();
      },
      [0, 0, 10920, 1365],
    );
    await expect(h.loader.sharpImage({ pdfId: 'doc', index: 0 }, () => true)).rejects.toThrow('Tile fetch failed: 500');
    release();
    await settle();
    // four workers asked for a tile each; the three that came after the failure are gone
    expect(h.urls.filter((u) => u.includes('/rgba/tile/'))).toHaveLength(4);
    expect(h.destroyed).toHaveLength(3);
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
