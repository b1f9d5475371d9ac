// @vitest-environment jsdom
// The search panel follows what it searched: a changed file on disk brings
// the hits of the new text.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import type { Send } from '../platform/coreCommands';
import { fakeCore } from '../platform/coreTestKit';
import { projectWith, testStore } from '../store/storeTestKit';
import { ActionsProvider } from '../ui/ActionsProvider';
import { CoreProvider } from '../ui/CoreProvider';
import { enter } from '../items/editorTestKit';
import { SEARCH_DELAY_MS } from './searchSession';
import { SearchPanel } from './SearchPanel';

vi.mock('../platform/ipc', () => ({ listen: vi.fn(async () => () => {}), buildSchemeUrl: (p: string) => p }));
const invokeMock = vi.fn<Send>();
const core = fakeCore(invokeMock);

const box = (x: number) => ({ ul: [x, 0], ur: [x + 1, 0], lr: [x + 1, 1], ll: [x, 1] });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('the search panel', () => {
  it('searches the page again when its document file changed on disk', async () => {
    let pageHits = [box(1)];
    invokeMock.mockImplementation(async (cmd: string) => (cmd === 'search_page' ? pageHits : { matches: [] }) as never);
    const { store } = testStore();
    store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
    const host = document.body.appendChild(document.createElement('div'));
    const root = createRoot(host);
    act(() =>
      root.render(
        <CoreProvider core={core}>
          <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
            <SearchPanel />
          </ActionsProvider>
        </CoreProvider>,
      ),
    );
    enter(host.querySelector('input')!, 'wall');
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    expect(store.getState().searchHighlights).toEqual([box(1)]);

    pageHits = [box(5), box(9)];
    act(() => store.getState().markDocumentChanged('doc'));
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    expect(store.getState().searchHighlights).toEqual([box(5), box(9)]);
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === 'search_page')).toHaveLength(2);
    act(() => root.unmount());
  });
});
