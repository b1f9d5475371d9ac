import { fakeCore } from '../platform/coreTestKit';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emphasisParts } from './literalEmphasis';
import { SEARCH_DELAY_MS, SearchSession, type IndexMatch, type SearchDeps } from './searchSession';

const box = (x: number) => ({ ul: [x, 0], ur: [x + 1, 0], lr: [x + 1, 1], ll: [x, 1] }) as never;
const match = (page_index: number): IndexMatch => ({ snippet: 'a wall', page_index, char_offset: 3 });

interface Pending {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

function harness(pageId: string | null = 'doc:2') {
  const calls: Pending[] = [];
  const highlights: unknown[][] = [];
  const deps: SearchDeps = {
    core: fakeCore((cmd, args) => new Promise((resolve, reject) => calls.push({ cmd, args, resolve: resolve as never, reject }))),
    target: () => ({ hasDocuments: true, currentPageId: pageId }),
    setHighlights: (hits) => highlights.push(hits),
    clearHighlights: () => highlights.push([]),
    setCurrentPageId: vi.fn(),
    notifyInfo: vi.fn(),
  };
  const session = new SearchSession(deps);
  const answer = async (pageHits: unknown[], matches: IndexMatch[] = [], from = calls.splice(0, 2)) => {
    for (const c of from) c.resolve(c.cmd === 'search_page' ? pageHits : { doc_id: 'doc', matches });
    await vi.runAllTimersAsync();
  };
  return { session, calls, highlights, deps, answer };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the search session', () => {
  it('searches once, 400 ms after the last change, both commands with the trimmed query of the shown page', async () => {
    const { session, calls } = harness('doc:2');
    for (const q of ['w', 'wa', ' wall ']) {
      session.setQuery(q);
      vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
    }
    expect(calls).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([
      ['search_index', { docId: 'doc', pageIdx: 2, query: 'wall' }],
      ['search_page', { id: 'doc', pageIdx: 2, query: 'wall' }],
    ]);
    expect(session.view.searching).toBe(true);
  });

  it('tells how far the searched page is read, only for that page and only while its search runs', async () => {
    const { session, answer } = harness('doc:2');
    session.setQuery('wall');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    for (const event of [
      { id: 'other', pageIdx: 2, progress: 30 },
      { id: 'doc', pageIdx: 1, progress: 30 },
    ])
      session.readingProgress(event);
    expect(session.view.reading).toBeNull();
    session.readingProgress({ id: 'doc', pageIdx: 2, progress: 41.6 });
    expect(session.view.reading).toEqual({ pageIdx: 2, progress: 42 });
    await answer([box(0)]);
    expect(session.view.reading).toBeNull();
    session.readingProgress({ id: 'doc', pageIdx: 2, progress: 90 });
    expect(session.view.reading).toBeNull();
  });

  it('searches nothing for blanks, and nothing for a page id without an index', async () => {
    const blank = harness();
    blank.session.setQuery('   ');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(blank.calls).toHaveLength(0);
    const noIndex = harness('default');
    noIndex.session.setQuery('wall');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(noIndex.calls).toHaveLength(0);
  });

  it('applies only the newest search, and nothing after closing', async () => {
    const { session, calls, highlights, answer } = harness();
    session.setQuery('old');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    session.setQuery('new');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    const [oldIndex, oldPage] = calls.splice(0, 2);
    await answer([box(2), box(3)], [match(2)]);
    expect(session.view.totalHits).toBe(2);
    await answer([box(9)], [], [oldIndex, oldPage]);
    expect(session.view.totalHits).toBe(2);
    expect(highlights).toEqual([[box(2), box(3)]]);

    session.setQuery('later');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    session.close();
    await answer([box(1)], [match(2)]);
    expect(session.view).toMatchObject({ query: '', totalHits: 0, indexMatches: [] });
    expect(highlights.at(-1)).toEqual([]);
  });

  it('keeps one command answer when the other fails, and Enter searches again when only snippets were found', async () => {
    const { session, calls } = harness();
    session.setQuery('wall');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    const [index, page] = calls.splice(0, 2);
    index.resolve({ doc_id: 'doc', matches: [match(2)] });
    page.reject('engine failed');
    await vi.runAllTimersAsync();
    expect(session.view).toMatchObject({ totalHits: 0, indexMatches: [match(2)], searching: false });
    void session.enter(false);
    expect(calls.map((c) => c.cmd)).toEqual(['search_index', 'search_page']);
  });

  it('cycles the counter both ways without moving the highlights', async () => {
    const { session, highlights, answer } = harness();
    session.setQuery('wall');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await answer([1, 2, 3, 4, 5].map(box));
    const seen: number[] = [];
    for (const step of [() => session.previous(), () => session.next(), () => session.next(), () => void session.enter(true)]) {
      step();
      seen.push(session.view.currentHit + 1);
    }
    expect(seen).toEqual([5, 1, 2, 1]);
    for (let i = 0; i < 4; i++) session.next();
    expect(session.view.currentHit + 1).toBe(5);
    session.next();
    expect(session.view.currentHit + 1).toBe(1);
    expect(highlights).toHaveLength(1);
  });

  it('navigates to a snippet page, or says so when that page has no hit', async () => {
    const { session, calls, deps, highlights } = harness('doc:2');
    session.setQuery('wall');
    void session.navigate(match(4));
    expect(deps.setCurrentPageId).toHaveBeenCalledWith('doc:4');
    expect(calls[0].args).toEqual({ id: 'doc', pageIdx: 4, query: 'wall' });
    calls.shift()!.resolve([]);
    await vi.runAllTimersAsync();
    expect(deps.notifyInfo).toHaveBeenCalledWith('Navigated to page 5');
    expect(highlights.at(-1)).toEqual([]);
  });
});

describe('emphasisParts', () => {
  it.each([
    [
      'A (a) b',
      '(a',
      [
        ['A ', false],
        ['(a', true],
        [') b', false],
      ],
    ],
    [
      '<b>x</b> <B>',
      '<b>',
      [
        ['<b>', true],
        ['x</b> ', false],
        ['<B>', true],
      ],
    ],
    [
      'WallWALL wall',
      'wall',
      [
        ['Wall', true],
        ['WALL', true],
        [' ', false],
        ['wall', true],
      ],
    ],
    [
      'a.c abc',
      '.',
      [
        ['a', false],
        ['.', true],
        ['c abc', false],
      ],
    ],
    [
      'İx ix',
      'ix',
      [
        ['İx ', false],
        ['ix', true],
      ],
    ],
    ['plain', '', [['plain', false]]],
  ])('emphasises %j for %j literally', (snippet, query, expected) => {
    expect(emphasisParts(snippet, query).map((p) => [p.text, p.emphasised])).toEqual(expected);
  });
});
