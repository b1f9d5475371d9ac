import { fakeCore } from '../../platform/coreTestKit';
import { HighRes, type HighResDeps } from './highRes';
import { RING_TILE_REQUESTS, SHARP_TILE_REQUESTS } from './sharpTiles';
import type { FetchedBytes } from './frameFetch';
import { PageTextureCache } from './pageTextureCache';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (path: string) => `brevantile://localhost${path}` }));

function frame(): ArrayBuffer {
  const bytes = new Uint8Array(16 + 4);
  const view = new DataView(bytes.buffer);
  [1381519437, 1, 1, 4].forEach((v, i) => view.setUint32(i * 4, v, true));
  return bytes.buffer;
}

interface Request {
  url: string;
  signal: AbortSignal;
  answer(status: number): void;
}

/** The tile's corner in page points, read back from its address. */
const corner = (url: string) => {
  const q = new URL(url.replace('brevantile://localhost', 'http://x')).searchParams;
  return [Number(q.get('x')), Number(q.get('y'))];
};

/** The page at fit shows one image pixel a point: a letter page on a 1000 x 800 canvas. */
const BASE_ZOOM = 1;

function harness(budget?: number) {
  let view = { x: 0, y: 0, scale: 0.3 };
  const requests: Request[] = [];
  /** The layers shown, each with the tiles in it. */
  const layers: { scale: number; tiles: [number, number][] }[] = [];
  let textures = 0;
  const destroyed: number[] = [];
  const tiles = new PageTextureCache<number>((t) => destroyed.push(t), budget);
  tiles.keep('doc:0', []);
  const deps: HighResDeps<number> = {
    view: () => view,
    screen: () => ({ width: 1280, height: 800 }),
    pageHasContent: () => true,
    baseZoom: () => BASE_ZOOM,
    tiles,
    devicePixelRatio: () => 1,
    fetchBytes: vi.fn(
      (url: string, init: RequestInit) =>
        new Promise<FetchedBytes>((resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(Object.assign(new Error('aborted'), { name: 'AbortError' })));
          requests.push({ url, signal: init.signal!, answer: (status) => resolve({ status, bytes: async () => frame() }) });
        }),
    ),
    core: fakeCore(vi.fn(async () => [0, 0, 612, 792])),
    makeTexture: () => ++textures,
    destroyTexture: vi.fn(),
    sharpLayer: (scale) => {
      const layer = { scale, tiles: [] as [number, number][] };
      layers.push(layer);
      return { add: (_t, x, y) => layer.tiles.push([x, y]), remove: () => layers.splice(layers.indexOf(layer), 1) };
    },
    notifyError: vi.fn(),
  };
  const hr = new HighRes(deps);
  const open = () => requests.filter((r) => !r.signal.aborted && !answered.has(r));
  const answered = new Set<Request>();
  /** Answers the oldest open request and lets its answer be read. */
  const answerNext = async () => {
    const r = open()[0];
    answered.add(r);
    r.answer(200);
    await vi.advanceTimersByTimeAsync(0);
    return r;
  };
  const settle = async (v: typeof view) => {
    view = v;
    hr.tick();
    await vi.advanceTimersByTimeAsync(140);
  };
  const answerAll = async () => {
    while (open().length > 0) await answerNext();
  };
  return { hr, deps, tiles, destroyed, requests, layers, open, answerNext, answerAll, settle, setView: (v: typeof view) => (view = v) };
}

async function onPage(h: ReturnType<typeof harness>) {
  h.hr.setPage({ pdfId: 'doc', index: 0 });
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

// At scale 2 the view shows 6 device pixels a point, so its level is zoom 8
// and a tile is 64 points (512 pixels) a side; the 1280 x 800 screen shows
// 213 x 133 points.
const CORNER = { x: 200, y: 100, scale: 2 };

describe('sharp tiles', () => {
  it('asks for nothing while the image at fit is nearly as dense as the view', async () => {
    const h = harness();
    await onPage(h);
    // 1.05 device pixels a point over an image of 1
    await h.settle({ x: 0, y: 0, scale: 0.35 });
    await vi.advanceTimersByTimeAsync(500);
    h.hr.tick();
    expect(h.deps.fetchBytes).not.toHaveBeenCalled();
    // 1.2 pixels a point: the level of 2 pixels a point
    await h.settle({ x: 0, y: 0, scale: 0.4 });
    expect(h.requests[0].url).toContain('zoom=2&');
  });

  it.each([
    {
      name: 'the top-left corner, the page beginning 200 by 100 pixels into the screen',
      view: CORNER,
      // the view's centre is at (73, 50) points
      first: 'x=64&y=0&w=64&h=64',
      visible: [
        [64, 0],
        [0, 0],
        [64, 64],
        [0, 64],
        [128, 0],
        [128, 64],
      ],
      margin: [
        [64, 128],
        [0, 128],
        [128, 128],
        [192, 0],
        [192, 64],
        [192, 128],
      ],
    },
    {
      name: 'the bottom-right corner, the page ending before the screen does',
      // the view starts at (450, 710) points; its centre is at (557, 777)
      view: { x: -2700, y: -4260, scale: 2 },
      // the last column is 36 points wide, the last row 24 high
      first: 'x=512&y=768&w=64&h=24',
      visible: [
        [512, 768],
        [576, 768],
        [512, 704],
        [576, 704],
        [448, 768],
        [448, 704],
      ],
      margin: [
        [512, 640],
        [576, 640],
        [448, 640],
        [384, 768],
        [384, 704],
        [384, 640],
      ],
    },
  ])('asks for the tiles in view of $name nearest its centre first, all at once, then the ring around them a few at a time', async ({ view, first, visible, margin }) => {
    const h = harness();
    await onPage(h);
    h.setView(view);
    h.hr.tick();
    await vi.advanceTimersByTimeAsync(139);
    expect(h.deps.fetchBytes).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.requests[0].url).toBe(`brevantile://localhost/rgba/tile/doc/0.png?zoom=8&${first}`);
    const inFlight: number[] = [];
    while (h.open().length > 0) {
      inFlight.push(h.open().length);
      await h.answerNext();
    }
    // the six in view together, then the ring's six in turns
    expect(inFlight.slice(0, 6)).toEqual([6, 5, 4, 3, 2, 1].map((k) => Math.min(k, SHARP_TILE_REQUESTS)));
    expect(Math.max(...inFlight.slice(6))).toBe(RING_TILE_REQUESTS);
    expect(h.requests.map((r) => corner(r.url))).toEqual([...visible, ...margin]);
    // only the tiles in view are shown, at 3 / zoom world units a pixel, placed in pixels of that zoom
    expect(h.layers).toHaveLength(1);
    expect(h.layers[0].scale).toBe(3 / 8);
    expect(h.layers[0].tiles).toEqual(visible.map(([x, y]) => [x * 8, y * 8]));
  });

  it('tells the view pending from its still moment until its last tile in view has come, the ring not waited for', async () => {
    const h = harness();
    await onPage(h);
    expect(h.hr.viewPending).toBe(false);
    h.setView(CORNER);
    h.hr.tick();
    expect(h.hr.viewPending).toBe(true);
    await vi.advanceTimersByTimeAsync(140);
    for (let i = 0; i < 5; i++) await h.answerNext();
    expect(h.hr.viewPending).toBe(true);
    await h.answerNext();
    expect(h.hr.viewPending).toBe(false);
    expect(h.open().length).toBeGreaterThan(0);
    // a view the image at fit shows well has nothing to wait for
    h.setView({ ...CORNER, scale: 0.3 });
    h.hr.tick();
    expect(h.hr.viewPending).toBe(false);
  });

  it('asks for the ring only once a frame showing the view has been drawn', async () => {
    const h = harness();
    let drawn!: () => void;
    h.deps.afterDrawn = () => new Promise<void>((r) => (drawn = r));
    await onPage(h);
    await h.settle(CORNER);
    for (let i = 0; i < 6; i++) await h.answerNext();
    expect(h.requests).toHaveLength(6);
    drawn();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.requests).toHaveLength(6 + RING_TILE_REQUESTS);
  });

  it('asks for no tile out of view before every tile in view has come', async () => {
    const h = harness();
    await onPage(h);
    await h.settle(CORNER);
    // six tiles in view: until the sixth has come, nothing beyond them is asked for
    for (let i = 0; i < 6; i++) {
      expect(h.requests.length).toBeLessThanOrEqual(6);
      await h.answerNext();
    }
    expect(h.layers[0].tiles).toHaveLength(6);
    // the view is whole: now the ring around it
    expect(h.requests.length).toBe(6 + RING_TILE_REQUESTS);
  });

  it('a view that moves mid-way drops the shown tiles, aborts the open requests and asks for the new view, its centre first', async () => {
    const h = harness();
    await onPage(h);
    await h.settle(CORNER);
    await h.answerNext();
    const stale = h.open();
    expect(stale).toHaveLength(5);
    // 340 points to the right: the view's centre now at (413, 50)
    h.setView({ ...CORNER, x: CORNER.x - 340 * 6 });
    h.hr.tick();
    expect(h.layers).toHaveLength(0);
    expect(stale.every((r) => r.signal.aborted)).toBe(true);
    await vi.advanceTimersByTimeAsync(140);
    expect(h.open().map((r) => corner(r.url))).toEqual(
      [
        [384, 0],
        [384, 64],
        [320, 0],
        [448, 0],
        [320, 64],
        [448, 64],
        [256, 0],
        [512, 0],
      ].slice(0, SHARP_TILE_REQUESTS),
    );
    expect(h.deps.notifyError).not.toHaveBeenCalled();
  });

  it('drops an answer that arrives after the view left the zoom', async () => {
    const h = harness();
    await onPage(h);
    await h.settle(CORNER);
    const late = h.open()[0];
    h.setView({ x: 0, y: 0, scale: 0.3 });
    h.hr.tick();
    late.answer(200);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.layers).toEqual([]);
    expect(h.deps.notifyError).not.toHaveBeenCalled();
  });

  it('after a pan of one tile at the same zoom, the tiles kept from before show without asking the core', async () => {
    const h = harness();
    await onPage(h);
    await h.settle(CORNER);
    while (h.open().length > 0) await h.answerNext();
    const asked = h.requests.length;
    // one tile (64 points, 384 screen pixels) to the left: the eight tiles now in view were in view or in the ring before
    await h.settle({ ...CORNER, x: CORNER.x - 384 });
    expect(h.layers[0].tiles).toHaveLength(8);
    // only the new ring's far column is asked for
    await h.answerAll();
    expect(h.requests.slice(asked).map((r) => corner(r.url))).toEqual([
      [256, 0],
      [256, 64],
      [256, 128],
    ]);
  });

  it('a zoom within one level, and a zoom back to a level seen before, show the tiles kept without asking the core', async () => {
    const h = harness();
    await onPage(h);
    await h.settle(CORNER);
    await h.answerAll();
    const asked = h.requests.length;
    // 2.4 is 7.2 pixels a point: still the level of 8, drawn at 0.9 of its size
    await h.settle({ ...CORNER, scale: 2.4 });
    expect(h.layers[0].scale).toBe(3 / 8);
    expect(h.requests.slice(asked).every((r) => !h.requests.slice(0, asked).some((b) => b.url === r.url))).toBe(true);
    await h.answerAll();
    // out to the level of 2 and back in
    await h.settle({ ...CORNER, scale: 0.6 });
    await h.answerAll();
    const beforeReturn = h.requests.length;
    await h.settle(CORNER);
    expect(h.layers[0].tiles).toHaveLength(6);
    expect(h.requests.length).toBe(beforeReturn);
    expect(h.destroyed).toEqual([]);
  });

  it('over the budget, drops the tiles of the level furthest from the view first and never those on screen', async () => {
    // room for about 20 tiles of 512 x 512 (a byte each here, the frames being 1 x 1)
    const h = harness(20 * 4);
    await onPage(h);
    const levelOf = (t: number) => h.requests[t - 1].url.match(/zoom=([\d.]+)/)![1];
    const droppedAt: string[][] = [];
    // the level of 2, then of 16, then of 4
    for (const scale of [0.6, 4, 1.2]) {
      const before = h.destroyed.length;
      await h.settle({ ...CORNER, scale });
      await h.answerAll();
      droppedAt.push(h.destroyed.slice(before).map(levelOf));
    }
    // at 16 the level of 2 is the furthest; at 4 the level of 16 (two steps) goes before the level of 2 (one step)
    expect(droppedAt[0]).toEqual([]);
    expect(droppedAt[1].length).toBeGreaterThan(0);
    expect(new Set(droppedAt[1])).toEqual(new Set(['2']));
    expect(new Set(droppedAt[2])).toEqual(new Set(['16']));
    const kept = h.requests.map((_, i) => i + 1).filter((t) => !h.destroyed.includes(t));
    expect(kept.some((t) => levelOf(t) === '2')).toBe(true);
    expect(h.layers[0].tiles.length).toBeGreaterThan(0);
    expect(h.tiles.tileBytes).toBeLessThanOrEqual(20 * 4);
  });
});
