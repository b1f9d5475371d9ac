import { HighRes, type HighResDeps } from './highRes';
import type { FetchedBytes } from './pageLoader';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (path: string) => `brevantile://localhost${path}` }));

function frame(): ArrayBuffer {
  const bytes = new Uint8Array(16 + 4);
  const view = new DataView(bytes.buffer);
  [1381519437, 1, 1, 4].forEach((v, i) => view.setUint32(i * 4, v, true));
  return bytes.buffer;
}

function harness() {
  let view = { x: 0, y: 0, scale: 1 };
  const placed: { x: number; y: number; scale: number }[] = [];
  const answers: ((status: number) => void)[] = [];
  const deps: HighResDeps<number> = {
    view: () => view,
    screen: () => ({ width: 600, height: 300 }),
    pageHasContent: () => true,
    devicePixelRatio: () => 1,
    fetchBytes: vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<FetchedBytes>((resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(Object.assign(new Error('aborted'), { name: 'AbortError' })));
          answers.push((status) => resolve({ status, bytes: async () => frame() }));
        }),
    ),
    invoke: vi.fn(async () => [0, 0, 612, 792]) as never,
    makeTexture: () => 1,
    destroyTexture: vi.fn(),
    place: (_t, x, y, scale) => {
      placed.push({ x, y, scale });
      return () => placed.splice(0);
    },
    notifyError: vi.fn(),
  };
  const hr = new HighRes(deps);
  return { hr, deps, placed, answers, setView: (v: typeof view) => (view = v) };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('sharp tile', () => {
  it('asks for nothing below view scale 1.25', async () => {
    const h = harness();
    h.hr.setPage({ pdfId: 'doc', index: 0 });
    await vi.advanceTimersByTimeAsync(0);
    h.hr.tick();
    await vi.advanceTimersByTimeAsync(500);
    h.hr.tick();
    expect(h.deps.fetchBytes).not.toHaveBeenCalled();
  });

  it('asks for the visible rectangle 140 ms after the view stops and places it at 3 / zoom', async () => {
    const h = harness();
    h.hr.setPage({ pdfId: 'doc', index: 0 });
    await vi.advanceTimersByTimeAsync(0);
    h.setView({ x: -300, y: -600, scale: 2 });
    h.hr.tick();
    await vi.advanceTimersByTimeAsync(139);
    expect(h.deps.fetchBytes).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    // left 50, top 100, 100 x 50 points at zoom 6
    expect((h.deps.fetchBytes as ReturnType<typeof vi.fn>).mock.calls[0][0]).toBe(
      'brevantile://localhost/rgba/tile/doc/0.png?zoom=6&x=50&y=100&w=100&h=50',
    );
    h.answers[0](200);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.placed).toEqual([{ x: 150, y: 300, scale: 0.5 }]);
    // a move drops it at once
    h.setView({ x: -310, y: -600, scale: 2 });
    h.hr.tick();
    expect(h.placed).toEqual([]);
  });

  it('drops an answer that arrives after the view moved on', async () => {
    const h = harness();
    h.hr.setPage({ pdfId: 'doc', index: 0 });
    await vi.advanceTimersByTimeAsync(0);
    h.setView({ x: 0, y: 0, scale: 2 });
    h.hr.tick();
    await vi.advanceTimersByTimeAsync(140);
    const late = h.answers[0];
    h.setView({ x: 0, y: 0, scale: 1 });
    h.hr.tick();
    late(200);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.placed).toEqual([]);
    expect(h.deps.notifyError).not.toHaveBeenCalled();
  });
});
