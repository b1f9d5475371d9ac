// @vitest-environment jsdom
import { Container, Sprite, Texture } from 'pixi.js';
import { projectWith, pt, testStore } from '../../../store/storeTestKit';
import { CompareOverlay } from './compareOverlay';
import type { FetchedBytes } from '../../pageImages/pageLoader';

vi.mock('../../../platform/ipc', () => ({ invoke: vi.fn(async () => true), buildSchemeUrl: (path: string) => `brevantile://localhost${path}` }));

/** A black frame one pixel high whose width tells the page: index + 1. */
function frameOf(url: string): ArrayBuffer {
  const width = Number(/\/(\d+)\.png/.exec(url)![1]) + 1;
  const bytes = new Uint8Array(16 + width * 4);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 1381519437, true);
  view.setUint32(4, width, true);
  view.setUint32(8, 1, true);
  view.setUint32(12, width * 4, true);
  for (let i = 0; i < width; i++) bytes[16 + i * 4 + 3] = 255;
  return bytes.buffer;
}

/** An overlay over a scene of plain containers; page fetches wait until the test answers them. */
function overlayScene() {
  const { store } = testStore();
  store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
  const view = new Container();
  const pageLayer = new Container();
  view.addChild(pageLayer);
  const waiting: { url: string; answer(status: number): void }[] = [];
  const made = new Map<Texture, string>();
  const destroyed: string[] = [];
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
    fetchBytes: (url) =>
      new Promise<FetchedBytes>((resolve) => waiting.push({ url, answer: (status) => resolve({ status, bytes: async () => frameOf(url) }) })),
    invoke: vi.fn() as never,
    makeTexture: (frame) => {
      const texture = new Texture();
      made.set(texture, `page ${frame.width - 1}`);
      return texture;
    },
    destroyTexture: (t) => destroyed.push(made.get(t)!),
  });
  store.subscribe((state, prev) => overlay.onStore(state, prev));
  overlay.showComparison();
  const answerAll = async (status = 200) => {
    for (const w of waiting.splice(0)) w.answer(status);
    await new Promise((r) => setTimeout(r, 0));
  };
  const shownPage = (container: Container | null) => made.get((container?.children[0] as Sprite | undefined)?.texture as Texture);
  return { store, state: store.getState, overlay, pageLayer, made, destroyed, notices, loading, answerAll, shownPage };
}

describe('compare overlay', () => {
  it('shows only the newest pair when the target changes during a load, placed as the alignment says', async () => {
    const scene = overlayScene();
    scene.state().startCompare('doc:1');
    expect(scene.pageLayer.visible).toBe(false);
    expect(scene.overlay.isCompareLoading).toBe(true);
    scene.state().setCompareTargetPage('doc:2');
    await scene.answerAll();
    const { layer, base, target } = scene.overlay.shown;
    expect(scene.shownPage(base)).toBe('page 0');
    expect(scene.shownPage(target)).toBe('page 2');
    expect(layer?.children).toHaveLength(4);
    expect(scene.overlay.isCompareLoading).toBe(false);
    // whatever the older load made is gone
    expect([...scene.made.values()].filter((name) => !scene.destroyed.includes(name)).sort()).toEqual(['page 0', 'page 2']);

    scene.state().setCompareOpacity(0.5);
    scene.state().nudgeCompare(pt(5, -10));
    expect(target).toMatchObject({ alpha: 0.5, x: 5, y: -10 });
  });

  it('tells of a failed load once, keeps the page layer hidden and leaves nothing behind', async () => {
    const scene = overlayScene();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    scene.state().startCompare('doc:1');
    await scene.answerAll(500);
    expect(scene.notices).toEqual(['Failed to load compare overlay']);
    expect(error).toHaveBeenCalledWith('[useCompareOverlay] Failed to load compare overlay', expect.any(Error));
    expect(scene.overlay.isCompareLoading).toBe(false);
    expect(scene.pageLayer.visible).toBe(false);
    expect(scene.overlay.shown.target).toBeNull();
    error.mockRestore();
  });

  it('brings the normal page back when compare stops, with the textures gone', async () => {
    const scene = overlayScene();
    scene.state().startCompare('doc:1');
    await scene.answerAll();
    scene.state().stopCompare();
    expect(scene.pageLayer.visible).toBe(true);
    expect(scene.overlay.shown.layer?.visible).toBe(false);
    expect(scene.overlay.shown.layer?.children).toHaveLength(0);
    expect(scene.destroyed.sort()).toEqual([...scene.made.values()].sort());
    expect(scene.loading).toEqual([true, false]);
  });
});
