import { HighRes, type HighResDeps } from './highRes';
import { RING_TILE_REQUESTS, SHARP_TILE_REQUESTS } from './sharpTiles';
import type { FetchedBytes } from './pageLoader';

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

function harness() {
  let view = { x: 0, y: 0, scale: 1 };
  const requests: Request[] = [];
  /** The layers shown, each with the tiles in it. */
  const layers: { scale: number; tiles: [number, number][] }[] = [];
  let textures = 0;
  const deps: HighResDeps<number> = {
    view: () => view,
    screen: () => ({ width: 1280, height: 800 }),
    pageHasContent: () => true,
    devicePixelRatio: () => 1,
    fetchBytes: vi.fn(
      (url: string, init: RequestInit) =>
        new Promise<FetchedBytes>((resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(Object.assign(new Error('aborted'), { name: 'AbortError' })));
          requests.push({ url, signal: init.signal!, answer: (status) => resolve({ status, bytes: async () => frame() }) });
        }),
    ),
    invoke: vi.fn(async () => [0, 0, 612, 792]) as never,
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
  return { hr, deps, requests, layers, open, answerNext, settle, setView: (v: typeof view) => (view = v) };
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

// At scale 2 the zoom is 6 and a tile is 85 points (510 pixels) a side; the
// 1280 x 800 screen shows 213 x 133 points.
const CORNER = { x: 200, y: 100, scale: 2 };

describe('sharp tiles', () => {
  it('asks for nothing below view scale 1.25', async () => {
    const h = harness();
    await onPage(h);
    h.hr.tick();
    await vi.advanceTimersByTimeAsync(500);
    h.hr.tick();
    expect(h.deps.fetchBytes).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: 'the top-left corner, the page beginning 200 by 100 pixels into the screen',
      view: CORNER,
      // the view's centre is at (73, 50) points
      first: 'x=0&y=0&w=85&h=85',
      visible: [[0, 0], [85, 0], [0, 85], [85, 85], [170, 0], [170, 85]],
      margin: [[0, 170], [85, 170], [170, 170], [255, 0], [255, 85], [255, 170]],
    },
    {
      name: 'the bottom-right corner, the page ending 16 by 128 pixels before the screen does',
      // 612 x 792 points are 3672 x 4752 pixels; the view's centre is at (539, 747) points
      view: { x: -2592, y: -4080, scale: 2 },
      // the last column is 17 points wide, the last row 27 high
      first: 'x=510&y=680&w=85&h=85',
      visible: [[510, 680], [510, 765], [595, 680], [595, 765], [425, 680], [425, 765]],
      margin: [[510, 595], [595, 595], [425, 595], [340, 680], [340, 765], [340, 595]],
    },
  ])('asks for the tiles in view of $name nearest its centre first, all at once, then the ring around them a few at a time', async ({ view, first, visible, margin }) => {
    const h = harness();
    await onPage(h);
    h.setView(view);
    h.hr.tick();
    await vi.advanceTimersByTimeAsync(139);
    expect(h.deps.fetchBytes).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.requests[0].url).toBe(`brevantile://localhost/rgba/tile/doc/0.png?zoom=6&${first}`);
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
    expect(h.layers[0].scale).toBe(0.5);
    expect(h.layers[0].tiles).toEqual(visible.map(([x, y]) => [x * 6, y * 6]));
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
    // a view below the sharp scale has nothing to wait for
    h.setView({ ...CORNER, scale: 1 });
    h.hr.tick();
    expect(h.hr.viewPending).toBe(false);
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
      [[340, 0], [425, 0], [340, 85], [425, 85], [255, 0], [255, 85], [510, 0], [510, 85]].slice(0, SHARP_TILE_REQUESTS),
    );
    expect(h.deps.notifyError).not.toHaveBeenCalled();
  });

  it('drops an answer that arrives after the view left the zoom', async () => {
    const h = harness();
    await onPage(h);
    await h.settle(CORNER);
    const late = h.open()[0];
    h.setView({ x: 0, y: 0, scale: 1 });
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
    // one tile (510 pixels) to the left: the eight tiles now in view were in view or in the ring before
    await h.settle({ ...CORNER, x: CORNER.x - 510 });
    expect(h.layers[0].tiles).toHaveLength(8);
    // only the new ring's far column is asked for
    while (h.open().length > 0) await h.answerNext();
    expect(h.requests.slice(asked).map((r) => corner(r.url))).toEqual([[340, 0], [340, 85], [340, 170]]);
  });
});
