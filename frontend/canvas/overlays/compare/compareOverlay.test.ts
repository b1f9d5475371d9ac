// @vitest-environment jsdom
import { Container, Sprite, Texture, TextureSource } from 'pixi.js';
import { projectWith, pt, testStore } from '../../../store/storeTestKit';
import { CompareOverlay } from './compareOverlay';
import type { TintFilter } from './compareTint';
import type { PageImageSource, PagePosition } from '../../pageImages/pageLoader';
import { PageTextureCache, type PageImage } from '../../pageImages/pageTextureCache';

vi.mock('../../../platform/ipc', () => ({ invoke: vi.fn(async () => true), buildSchemeUrl: (path: string) => `brevantile://localhost${path}` }));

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
function overlayScene(fill: (cache: PageTextureCache<Texture>, make: (name: string) => PageImage<Texture>) => void = () => {}) {
  const { store } = testStore();
  store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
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
    viewScale: () => 1,
    requestFrame: () => {},
    onLoading: (on) => loading.push(on),
    notifyError: (title) => notices.push(title),
    pageImages: cache,
    imageSource: () => source,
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
    [overlay.shown.base, overlay.shown.target].map((c) => (c?.children as Sprite[] | undefined)?.map((s) => (s.texture.destroyed ? 'DESTROYED' : s.texture.label)).join() ?? null);
  const alive = () => made.filter((t) => !t.destroyed).map((t) => t.label).sort();
  return { store, state: store.getState, overlay, pageLayer, cache, make, requests, request, answer, drawn, alive, notices, loading };
}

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

  it('shows a page with only a preview at once, then its sharp image, which the cache keeps for the page view', async () => {
    const scene = overlayScene((cache, make) => {
      cache.putFull('doc:0', make('sharp 0'));
      cache.putPreview('doc:1', make('preview 1'));
    });
    scene.state().startCompare('doc:1');
    await flush();
    expect(scene.drawn()).toEqual(['sharp 0', 'preview 1']);
    expect(scene.overlay.isCompareLoading).toBe(false);
    expect(scene.overlay.shown.sharp).toBe(false);
    await scene.answer('sharp', 'doc:1', 'sharp 1');
    expect(scene.drawn()).toEqual(['sharp 0', 'sharp 1']);
    expect(scene.overlay.shown.sharp).toBe(true);
    expect(scene.cache.fullOf('doc:1')?.parts[0].texture.label).toBe('sharp 1');
    expect(scene.requests).toEqual([]);
  });

  it('fetches the preview of a page the cache has nothing of before its sharp image, and keeps a sharp image the cache refuses as its own', async () => {
    const scene = overlayScene(cacheFull('doc:0', 'sharp 0'));
    scene.state().startCompare('doc:2');
    await flush();
    expect(scene.overlay.isCompareLoading).toBe(true);
    await scene.answer('preview', 'doc:2', 'preview 2');
    expect(scene.drawn()).toEqual(['sharp 0', 'preview 2']);
    expect(scene.cache.previewOf('doc:2')).toBeDefined();
    await scene.answer('sharp', 'doc:2', 'sharp 2');
    expect(scene.drawn()).toEqual(['sharp 0', 'sharp 2']);
    // doc:2 is no neighbour of the current page: the cache takes no full image of it
    expect(scene.cache.fullOf('doc:2')).toBeUndefined();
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
    expect(scene.requests.map((r) => `${r.kind} ${r.key}`)).toEqual(['sharp doc:3']);
    expect(scene.alive()).toEqual(['preview 3', 'sharp 0']);

    scene.state().setCompareOpacity(0.5);
    scene.state().nudgeCompare(pt(5, -10));
    expect(scene.overlay.shown.target).toMatchObject({ alpha: 1, x: 5, y: -10 });
    expect((scene.overlay.shown.target?.filters[0] as TintFilter).opacity).toBe(0.5);
    expect(scene.overlay.shown.layer?.children).toHaveLength(4);
  });

  it('never draws a texture the cache destroyed: the page falls back to what the cache still has and fetches its sharp image again', async () => {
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
    await scene.answer('sharp', 'doc:1', 'sharp 1 again');
    expect(scene.drawn()).toEqual(['sharp 0', 'sharp 1 again']);
    // the file changed on disk: every image of the document goes
    scene.cache.forgetDocument('doc');
    expect(scene.drawn()).toEqual(['', 'sharp 1 again']);
    await flush();
    expect(scene.request('preview', 'doc:0')).toBeDefined();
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
});
