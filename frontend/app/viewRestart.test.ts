import { afterEach, describe, expect, it, vi } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { currentNotices, dismissNotice } from '../platform/notices';
import type { AppState } from '../store/appStore';
import { followViewRestart, noteViewRestart, RESTARTED_NOTICE, type Address } from './viewRestart';

const project = (id: string, pageCount = 3) => ({ id, name: id, pdfs: [{ id: 'doc', name: 'plan.pdf', pageCount, url: '', fileSize: 0 }], markups: {} });

// The store's part that the restart reads and writes, the local store's projects behind loadProject.
function fakeStore(stored: Record<string, ReturnType<typeof project>> = {}) {
  const store = createStore<Partial<AppState>>()((set) => ({
    currentProject: null,
    currentPageId: null,
    loadProject: vi.fn(async (id: string) => {
      if (stored[id]) set({ currentProject: stored[id] as never, currentPageId: 'doc:0' });
    }),
    setCurrentPageId: (currentPageId: string | null) => set({ currentPageId }),
  }));
  return store as unknown as Parameters<typeof followViewRestart>[0] & { setState(s: Partial<AppState>): void };
}

function address(href: string): Address & { hrefs: string[] } {
  const hrefs = [href];
  return { hrefs, href: () => hrefs.at(-1)!, replace: (h) => void hrefs.push(h) };
}

const restartNotices = () => currentNotices().filter((n) => n.title === RESTARTED_NOTICE);

afterEach(() => {
  for (const n of currentNotices()) dismissNotice(n.id);
});

describe('after the view restarted', () => {
  it('reopens the project and page named in its address, says so once, and takes the mark out', async () => {
    const store = fakeStore({ p1: project('p1') });
    const at = address('brevantile-app://localhost/index.html?project=p1&page=doc%3A2&restarted=1');
    followViewRestart(store, at);
    await vi.waitFor(() => expect(store.getState().currentPageId).toBe('doc:2'));
    expect(store.getState().loadProject).toHaveBeenCalledWith('p1');
    expect(restartNotices()).toHaveLength(1);
    expect(new URL(at.href()).searchParams.get('restarted')).toBeNull();
    expect(new URL(at.href()).searchParams.get('project')).toBe('p1');
  });

  it.each([
    ['a page past the document', 'doc%3A9'],
    ['a page of another document', 'other%3A0'],
    ['no page', ''],
  ])('with %s opens the project at its first page', async (_, page) => {
    const store = fakeStore({ p1: project('p1') });
    followViewRestart(store, address(`brevantile-app://localhost/index.html?project=p1&page=${page}&restarted=1`));
    await vi.waitFor(() => expect(store.getState().currentProject?.id).toBe('p1'));
    expect(store.getState().currentPageId).toBe('doc:0');
  });

  it('without a project only tells, and a plain start neither tells nor opens', async () => {
    const quiet = fakeStore();
    followViewRestart(quiet, address('brevantile-app://localhost/index.html'));
    expect(restartNotices()).toHaveLength(0);
    const bare = fakeStore();
    followViewRestart(bare, address('brevantile-app://localhost/index.html?restarted=1'));
    expect(restartNotices()).toHaveLength(1);
    expect(quiet.getState().loadProject).not.toHaveBeenCalled();
    expect(bare.getState().loadProject).not.toHaveBeenCalled();
  });

  it('a page-viewer window tells and keeps the rest of its address', () => {
    const at = address('brevantile-app://localhost/?mode=viewer&projectId=p1&pageId=doc%3A1&restarted=1');
    noteViewRestart(at);
    expect(restartNotices()).toHaveLength(1);
    expect(at.href()).toBe('brevantile-app://localhost/?mode=viewer&projectId=p1&pageId=doc%3A1');
  });
});

it('the address follows the current project and page, and drops them when the project closes', () => {
  const store = fakeStore();
  const at = address('brevantile-app://localhost/index.html');
  const stop = followViewRestart(store, at);
  store.setState({ currentProject: project('p2') as never, currentPageId: 'doc:1' });
  expect(at.href()).toBe('brevantile-app://localhost/index.html?project=p2&page=doc%3A1');
  store.setState({ currentProject: null, currentPageId: null });
  expect(at.href()).toBe('brevantile-app://localhost/index.html');
  stop();
  store.setState({ currentProject: project('p3') as never });
  expect(at.href()).toBe('brevantile-app://localhost/index.html');
});
