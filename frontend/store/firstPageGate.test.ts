import { FirstPageGate } from './firstPageGate';

describe('FirstPageGate', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A gate over a current page the case sets, and which waits have ended. */
  function gate(waitMs = 1000) {
    const state = { current: 'doc:0' as string | null };
    const g = new FirstPageGate(() => state.current, waitMs);
    const ended: string[] = [];
    const wait = (page: string) => void g.until(page).then(() => ended.push(page));
    return { g, state, ended, wait };
  }

  it.each([
    { name: 'the page itself shows', current: 'doc:0', shows: 'doc:0', ends: ['doc:0'] },
    { name: 'another page shows while the page is still current', current: 'doc:0', shows: 'doc:1', ends: [] },
    { name: 'another page shows after the user left the page', current: 'doc:1', shows: 'doc:1', ends: ['doc:0'] },
  ])('ends a wait when $name: $ends', async ({ current, shows, ends }) => {
    const { g, state, ended, wait } = gate();
    wait('doc:0');
    state.current = current;
    g.shown(shows);
    await vi.advanceTimersByTimeAsync(0);
    expect(ended).toEqual(ends);
  });

  it('ends every wait after its time even when nothing shows, and a later show changes nothing', async () => {
    const { g, ended, wait } = gate(1000);
    wait('doc:0');
    await vi.advanceTimersByTimeAsync(600);
    wait('doc:0');
    await vi.advanceTimersByTimeAsync(399);
    expect(ended).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(ended).toEqual(['doc:0']);
    await vi.advanceTimersByTimeAsync(600);
    expect(ended).toEqual(['doc:0', 'doc:0']);
    g.shown('doc:0');
    await vi.advanceTimersByTimeAsync(0);
    expect(ended).toEqual(['doc:0', 'doc:0']);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('lets go of its timer when the page shows', async () => {
    const { g, wait } = gate();
    wait('doc:0');
    g.shown('doc:0');
    expect(vi.getTimerCount()).toBe(0);
  });
});
