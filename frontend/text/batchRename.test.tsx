// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { fakeCore } from '../platform/coreTestKit';
import type { Send } from '../platform/coreCommands';
import { ActionsProvider } from '../ui/ActionsProvider';
import { CoreProvider } from '../ui/CoreProvider';
import { projectWith, testStore } from '../store/storeTestKit';
import { BatchRename } from './BatchRename';
import { extractRegionNames, progressPercent } from './batchRenameExtraction';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));
const invokeMock = vi.fn<Send>();
const core = fakeCore(invokeMock);
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const region = { x: 10, y: 20, width: 300, height: 40 };
/** Pages 3 and 7 (indices 2 and 6) give no text; page 5 fails. */
const answerPage = async (_cmd: string, args: Record<string, unknown> = {}) => {
  const page = args.pageIdx as number;
  if (page === 4) throw 'render failed';
  return page === 2 || page === 6 ? '  ' : `  A-${page + 1} `;
};

describe('reading the region on every page', () => {
  it('reads the pages in order at zoom 3, trimming answers and skipping failed or empty pages', async () => {
    invokeMock.mockImplementation(answerPage as never);
    const progress: number[] = [];
    const job = { docId: 'doc', pageCount: 8, region, cancelled: false };
    const results = await extractRegionNames(fakeCore(invokeMock), job, (_r, percent) => progress.push(percent));
    expect([...results.keys()]).toEqual([0, 1, 3, 5, 7]);
    expect(results.get(0)).toBe('A-1');
    expect(invokeMock.mock.calls[1]).toEqual(['extract_region_text', { id: 'doc', pageIdx: 1, ...region, zoom: 3 }]);
    expect(progress).toEqual([13, 25, 38, 50, 63, 75, 88, 100]);
    expect(progressPercent(1, 3)).toBe(33);
  });

  it('stops reading once cancelled', async () => {
    const job = { docId: 'doc', pageCount: 10, region, cancelled: false };
    invokeMock.mockImplementation((async () => {
      job.cancelled = true;
      return 'A';
    }) as never);
    await extractRegionNames(fakeCore(invokeMock), job, () => {});
    expect(invokeMock).toHaveBeenCalledTimes(1);
  });
});

describe('the batch rename dialog', () => {
  let root: Root;
  it('offers the ready names, follows edits, and applies them trimmed without touching skipped pages', async () => {
    invokeMock.mockImplementation(answerPage as never);
    const { store } = testStore();
    const project = projectWith({}, { pageMetadata: { 'doc:2': { name: 'Kept' } } });
    project.pdfs[0] = { ...project.pdfs[0], pageCount: 10 };
    store.setState({ currentProject: project, currentPageId: 'doc:0' });
    store.getState().setIsBatchRenameActive(true);
    const host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    act(() =>
      root.render(
        <CoreProvider core={core}>
          <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
            <BatchRename />
          </ActionsProvider>
        </CoreProvider>,
      ),
    );
    expect(host.textContent).toContain('Select Rename Region');
    await act(async () => store.getState().setBatchRenameRegion(region));
    await vi.waitFor(() => expect(host.textContent).toContain('Apply 7 Names'));
    const input = (page: number) => host.querySelector<HTMLInputElement>(`input[aria-label="New name for page ${page}"]`)!;
    const status = (page: number) => input(page).closest('tr')!.lastElementChild!.textContent;
    expect([status(3), status(5), status(1)]).toEqual(['Skip', 'Skip', 'Ready']);
    const type = (page: number, text: string) =>
      act(() => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
        setter.call(input(page), text);
        input(page).dispatchEvent(new Event('input', { bubbles: true }));
      });
    type(5, '  E-5  ');
    expect(status(5)).toBe('Ready');
    type(1, '   ');
    expect(status(1)).toBe('Skip');
    expect(host.textContent).toContain('7 / 10');
    act(() => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Apply 7 Names')!.click());
    const names = store.getState().currentProject!.pageMetadata;
    expect([names['doc:0'], names['doc:2'], names['doc:4']]).toEqual([undefined, { name: 'Kept' }, { name: 'E-5' }]);
    expect(names['doc:9']).toEqual({ name: 'A-10' });
    expect(store.getState()).toMatchObject({ isBatchRenameActive: false, batchRenameRegion: null });
    act(() => root.unmount());
  });
});
