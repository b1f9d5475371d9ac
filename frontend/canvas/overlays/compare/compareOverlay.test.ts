// @vitest-environment jsdom
import { fakeCore } from '../../../platform/coreTestKit';
import { Container, Sprite, Texture, TextureSource } from 'pixi.js';
import { projectWith, pt, testStore } from '../../../store/storeTestKit';
import { CompareOverlay } from './compareOverlay';
import type { TintFilter } from './compareTint';
import type { PageImageSource, PagePosition } from '../../pageImages/pageLoader';
import { PageTextureCache, type PageImage } from '../../pageImages/pageTextureCache';
import { tilePath } from '../../../platform/pageAddresses';
import { RGBA_MAGIC } from '../../pageImages/rgbaFrame';
import { viewThrough, type TileFetch } from './comparedTiles';

vi.mock('../../../platform/ipc', () => ({ buildSchemeUrl: (path: string) => `brevantile://localhost${path}` }));

const flush = () => new Promise((r) => setTimeout(r, 0));

/** A page image of one texture named `name`, covering a 300 × 200 world-unit page. */
function image(name: string, made: Texture[]): PageImage<Texture> {
  const texture = new Texture({ source: new TextureSource({ width: 30, height: 20 }), label: name });
  made.push(texture);
  return { parts: [{ texture, x: 0, y: 0, width: 300, height: 200 }], bytes: 100 };
}

interface Request {
  kind: 'preview' | 'sharp';
  key: string;
  /** Answers with an image of this name, or null; as the loader does, a stale request makes none. */
  answer(name: string | null): void;
  fail(error: Error): void;
}

/**
 * An overlay on doc:0 over a scene of plain containers, sharing a texture
 * cache that keeps doc:0 and its neighbour doc:1; image requests wait until
 * the test answers them.
 */
function overlayScene(fill: (cache: PageTextureCache<Texture>, make: (name: string) => PageImage<Texture>) => void = () => {}, tileFetch: TileFetch = noTiles) {
  const { store } = testStore();
  store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
  // at fit: a tenth of a texel a world unit, as dense as the test images
  const viewState = { x: 0, y: 0, scale: 0.1 };
  const view = new Container();
  const pageLayer = new Container();
  view.addChild(pageLayer);
  const made: Texture[] = [];
  const make = (name: string) => image(name, made);
  const cache = new PageTextureCache<Texture>((t) => t.destroy(true));
  cache.keep('doc:0', ['doc:1']);
  fill(cache, make);
  const requests: Request[] = [];
  const ask = (kind: Request['kind'], page: PagePosition, live: () => boolean) =>
    new Promise<PageImage<Texture> | null>((resolve, reject) =>
      requests.push({ kind, key: `${page.pdfId}:${page.index}`, answer: (name) => resolve(name && live() ? make(name) : null), fail: reject }),
    );
  const source: PageImageSource<Texture> = {
    previewImage: (page, live) => ask('preview', page, live),
    sharpImage: (page, live) => ask('sharp', page, live),
  };
  const notices: string[] = [];
  const loading: boolean[] = [];
  const overlay = new CompareOverlay({
    store,
    view: () => view,
    pageLayer: () => pageLayer,
    viewState: () => viewState,
    screen: () => ({ width: 40, height: 30 }),
    devicePixelRatio: () => 1,
    requestFrame: () => {},
    onLoading: (on) => loading.push(on),
    notifyError: (title) => notices.push(title),
    pageImages: cache,
    imageSource: () => source,
    tileFetch,
  });
  store.subscribe((state, prev) => overlay.onStore(state, prev));
  overlay.showComparison();
  const request = (kind: Request['kind'], key: string) => {
    const found = requests.find((r) => r.kind === kind && r.key === key);
    if (!found) throw new Error(`no ${kind} request for ${key}: ${requests.map((r) => `${r.kind} ${r.key}`).join(', ')}`);
    requests.splice(requests.indexOf(found), 1);
    return found;
  };
  const answer = async (kind: Request['kind'], key: string, name: string | null) => {
    request(kind, key).answer(name);
    await flush();
  };
  /** The names of the textures the two pages' sprites draw, base first. */
  const drawn = () =>
    [overlay.shown.base, overlay.shown.target].map(
      (c) => (c?.children as Sprite[] | undefined)?.map((s) => (s.texture.destroyed ? 'DESTROYED' : s.texture.label)).join() ?? null,
    );
  const alive = () =>
    made
      .filter((t) => !t.destroyed)
      .map((t) => t.label)
      .sort();
  return { store, state: store.getState, viewState, overlay, pageLayer, cache, make, requests, request, answer, drawn, alive, notices, loading };
}

/** Pages of 100 x 66 points, 300 x 198 world units. */
const noTiles: TileFetch = {
  fetchBytes: () => Promise.reject(new Error('no tile expected')),
  core: fakeCore(async () => [0, 0, 100, 66]),
  makeTexture: () => Texture.EMPTY,
};

const cacheFull = (key: string, name: string) => (cache: PageTextureCache<Texture>, make: (name: string) => PageImage<Texture>) => cache.putFull(key, make(name));

describe('compare overlay', () => {
  it('compares two pages held in the cache without fetching anything', async () => {
    const scene = overlayScene((cache, make) => {
      cache.putFull('doc:0', make('sharp 0'));
      cache.putFull('doc:1', make('sharp 1'));
    });
    scene.state().startCompare('doc:1');
    await flush();
    expect(scene.requests).toEqual([]);
    expect(scene.drawn()).toEqual(['sharp 0', 'sharp 1']);
    expect(scene.overlay.shown.sharp).toBe(true);
    expect(scene.overlay.isCompareLoading).toBe(false);
    // the cache's images stay the cache's when compare stops
    scene.state().stopCompare();
    expect(scene.alive()).toEqual(['sharp 0', 'sharp 1']);
    expect(scene.pageLayer.visible).toBe(true);
  });

  it('at fit shows the image at fit as the page view does, and asks for no zoom-3 image', async () => {
    const scene = overlayScene((cache, make) => {
      cache.putFull('doc:0', make('sharp 0'));
      cache.putPreview('doc:1', make('preview 1'));
    });
    scene.state().startCompare('doc:1');
    await flush();
    expect(scene.drawn()).toEqual(['sharp 0', 'preview 1']);
    expect(scene.overlay.isCompareLoading).toBe(false);
    expect(scene.overlay.shown.sharp).toBe(true);
    expect(scene.requests).toEqual([]);
  });

  it('fetches the image at fit of a page the cache has nothing of and gives it to the cache; without one worth having it takes the whole page', async () => {
    const scene = overlayScene(cacheFull('doc:0', 'sharp 0'));
    scene.state().startCompare('doc:2');
    await flush();
    expect(scene.overlay.isCompareLoading).toBe(true);
    await scene.answer('preview', 'doc:2', 'preview 2');
    expect(scene.drawn()).toEqual(['sharp 0', 'preview 2']);
    expect(scene.cache.previewOf('doc:2')).toBeDefined();
    expect(scene.overlay.shown.sharp).toBe(true);
    expect(scene.requests).toEqual([]);

    // no preview (no screen to size one for): the whole page, kept as the overlay's own when the cache refuses it
    scene.state().setCompareTargetPage('doc:3');
    await scene.answer('preview', 'doc:3', null);
    await scene.answer('sharp', 'doc:3', 'sharp 3');
    expect(scene.drawn()).toEqual(['sharp 0', 'sharp 3']);
    // doc:3 is no neighbour of the current page: the cache takes no full image of it
    expect(scene.cache.fullOf('doc:3')).toBeUndefined();
    scene.state().stopCompare();
    expect(scene.alive()).toEqual(['preview 2', 'sharp 0']);
  });

  it('drops the late answers of an older load and shows only the newest pair, placed as the alignment says', async () => {
    const scene = overlayScene(cacheFull('doc:0', 'sharp 0'));
    scene.state().startCompare('doc:2');
    await flush();
    const older = scene.request('preview', 'doc:2');
    scene.state().setCompareTargetPage('doc:3');
    await scene.answer('preview', 'doc:3', 'preview 3');
    older.answer('preview 2');
    await flush();
    expect(scene.drawn()).toEqual(['sharp 0', 'preview 3']);
    expect(scene.requests).toEqual([]);
    expect(scene.alive()).toEqual(['preview 3', 'sharp 0']);

    scene.state().setCompareOpacity(0.5);
    scene.state().nudgeCompare(pt(5, -10));
    expect(scene.overlay.shown.target).toMatchObject({ alpha: 1, x: 5, y: -10 });
    expect((scene.overlay.shown.target?.filters[0] as TintFilter).opacity).toBe(0.5);
    expect(scene.overlay.shown.layer?.children).toHaveLength(4);
  });

  it('never draws a texture the cache destroyed: the page falls back to what the cache still has, else fetches its image at fit again', async () => {
    const scene = overlayScene((cache, make) => {
      cache.putFull('doc:0', make('sharp 0'));
      cache.putPreview('doc:1', make('preview 1'));
      cache.putFull('doc:1', make('sharp 1'));
    });
    scene.state().startCompare('doc:1');
    await flush();
    expect(scene.drawn()).toEqual(['sharp 0', 'sharp 1']);
    // the current page's neighbours change: doc:1 drops to its preview
    scene.cache.keep('doc:0', []);
    expect(scene.drawn()).toEqual(['sharp 0', '']);
    await flush();
    expect(scene.drawn()).toEqual(['sharp 0', 'preview 1']);
    expect(scene.requests).toEqual([]);
    // the file changed on disk: every image of the document goes
    scene.cache.forgetDocument('doc');
    expect(scene.drawn()).toEqual(['', '']);
    await flush();
    await scene.answer('preview', 'doc:1', 'preview 1 again');
    expect(scene.request('preview', 'doc:0')).toBeDefined();
    expect(scene.drawn()).toEqual(['', 'preview 1 again']);
  });

  it('tells of a failed load once, keeps the page layer hidden and leaves nothing behind', async () => {
    const scene = overlayScene();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    scene.state().startCompare('doc:1');
    await flush();
    scene.request('preview', 'doc:1').fail(new Error('Failed to fetch RGBA: 500'));
    scene.request('preview', 'doc:0').fail(new Error('Failed to fetch RGBA: 500'));
    await flush();
    expect(scene.notices).toEqual(['Failed to load compare overlay']);
    expect(error).toHaveBeenCalledWith('[useCompareOverlay] Failed to load compare overlay', expect.any(Error));
    expect(scene.overlay.isCompareLoading).toBe(false);
    expect(scene.pageLayer.visible).toBe(false);
    expect(scene.overlay.shown.target).toBeNull();
    expect(scene.loading).toEqual([true, false]);
    error.mockRestore();
  });

  it("zoomed in, lays the tiles of each page's own level over it, from the cache where the page view has them", async () => {
    const fetched: string[] = [];
    const frame = new Uint32Array([RGBA_MAGIC, 1, 1, 4, 0]).buffer;
    const tileFetch: TileFetch = {
      ...noTiles,
      fetchBytes: async (url) => {
        fetched.push(decodeURIComponent(url.replace('brevantile://localhost', '')));
        return { status: 200, bytes: async () => frame };
      },
      makeTexture: (f) => new Texture({ source: new TextureSource({ width: f.width, height: f.height }), label: 'fetched tile' }),
    };
    const wholePage = { x: 0, y: 0, w: 100, h: 66 };
    const scene = overlayScene((cache, make) => {
      cache.putFull('doc:0', make('sharp 0'));
      cache.putPreview('doc:1', make('preview 1'));
      // the page view's tile of doc:0 at level 4
      cache.putTile(tilePath('doc', 0, 4, wholePage), 'doc:0', 4, new Texture({ source: new TextureSource({ width: 1, height: 1 }), label: 'page view tile' }), 4, 4);
    }, tileFetch);
    // far enough out that the images at fit suffice for both
    scene.viewState.scale = 0.05;
    // the revised sheet drawn twice its size: twice the density, the next level
    scene.store.setState({ compare: { ...scene.state().compare, active: true, targetPageId: 'doc:1', transform: { a: 2, b: 0, c: 0, d: 2, tx: 0, ty: 0 } } });
    await flush();
    expect(scene.overlay.shown.sharp).toBe(true);

    scene.viewState.scale = 1;
    expect(scene.overlay.shown.sharp).toBe(false);
    scene.overlay.beforeFrame();
    await new Promise((r) => setTimeout(r, 200));
    await flush();
    // the tile in view first, then the ring around it; the base page's one tile came from the cache
    expect(fetched[0]).toBe(tilePath('doc', 1, 8, { x: 0, y: 0, w: 64, h: 64 }));
    expect(fetched.filter((a) => !a.startsWith('/rgba/tile/doc/1.png?zoom=8&'))).toEqual([]);
    expect(scene.requests).toEqual([]);
    const tiles = (page: Container | null) => (page?.getChildByLabel('sharp')?.children as Sprite[] | undefined)?.map((t) => t.texture.label);
    expect([tiles(scene.overlay.shown.base), tiles(scene.overlay.shown.target)]).toEqual([['page view tile'], ['fetched tile']]);
    expect(scene.overlay.shown.sharp).toBe(true);
    // the fetched tile is the page view's too
    expect(scene.cache.tileOf(fetched[0])?.label).toBe('fetched tile');

    // the file changed on disk: images and tiles go, and both come again for the same view
    scene.cache.forgetDocument('doc');
    expect(scene.drawn()).toEqual(['', '']);
    await flush();
    await scene.answer('preview', 'doc:0', 'preview 0');
    await scene.answer('preview', 'doc:1', 'preview 1 again');
    fetched.length = 0;
    scene.overlay.beforeFrame();
    await new Promise((r) => setTimeout(r, 200));
    await flush();
    expect(fetched).toContain(tilePath('doc', 0, 4, wholePage));
    expect(fetched).toContain(tilePath('doc', 1, 8, { x: 0, y: 0, w: 64, h: 64 }));
    expect([tiles(scene.overlay.shown.base), tiles(scene.overlay.shown.target)]).toEqual([['fetched tile'], ['fetched tile']]);
    expect(scene.overlay.shown.sharp).toBe(true);

    // back at fit the tiles go from the pages, and stay in the cache
    scene.viewState.scale = 0.05;
    scene.overlay.beforeFrame();
    expect([tiles(scene.overlay.shown.base), tiles(scene.overlay.shown.target)]).toEqual([undefined, undefined]);
    expect(scene.overlay.shown.sharp).toBe(true);
    expect(scene.cache.tileOf(tilePath('doc', 0, 4, wholePage))?.destroyed).toBe(false);
  });
});

describe('the view as a compared page sees it', () => {
  const screen = { width: 800, height: 600 };
  const view = { x: -100, y: 50, scale: 2 };
  it.each([
    ['the base page: the view itself', { a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0 }, view, screen],
    ['moved and drawn twice its size', { a: 2, b: 0, c: 0, d: 2, tx: 10, ty: -20 }, { x: -80, y: 10, scale: 4 }, screen],
    ['turned a quarter: the box of the screen turned back', { a: 0, b: 1, c: -1, d: 0, tx: 0, ty: 0 }, { x: 50, y: 900, scale: 2 }, { width: 600, height: 800 }],
    ['flattened: left as it is', { a: 1, b: 1, c: 1, d: 1, tx: 0, ty: 0 }, view, screen],
  ])('%s', (_name, placement, seen, seenScreen) => {
    const got = viewThrough(view, screen, placement);
    for (const [k, v] of Object.entries(seen)) expect(got.view[k as keyof typeof seen]).toBeCloseTo(v);
    expect(got.screen.width).toBeCloseTo(seenScreen.width);
    expect(got.screen.height).toBeCloseTo(seenScreen.height);
  });
});
