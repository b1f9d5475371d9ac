// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { ActionsProvider } from '../../ui/ActionsProvider';
import { CoreProvider } from '../../ui/CoreProvider';
import type { Send } from '../../platform/coreCommands';
import { fakeCore } from '../../platform/coreTestKit';
import { currentNotices } from '../../platform/notices';
import { projectWith, testStore } from '../../store/storeTestKit';
import { AutoCountReview } from './AutoCountReview';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
const send = vi.fn<Send>();
const core = fakeCore(send);

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

function reviewWithScanRefused(reason: string): HTMLElement {
  send.mockImplementation(async (cmd: string) => {
    if (cmd === 'detect_count_candidates') throw reason;
    if (cmd === 'get_page_dimensions') return [0, 0, 612, 792];
    return null;
  });
  const { store } = testStore();
  store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
  store.getState().startAutoCount();
  store.getState().setAutoCountRegion({ x: 0, y: 0, width: 1836, height: 2376 });
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() =>
    root!.render(
      <CoreProvider core={core}>
        <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
          <AutoCountReview />
        </ActionsProvider>
      </CoreProvider>,
    ),
  );
  return host;
}

describe('a refused scan', () => {
  it.each([
    'Validation error: Sample box is too large for auto count matching',
    'Validation error: Auto count sample region is outside the grayscale image',
    'Validation error: Sample does not contain enough symbol contrast',
  ])('shows the core reason after the failure text: %s', async (reason) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = reviewWithScanRefused(reason);
    const status = () => host.querySelector('.autocount-status')?.textContent?.trim();
    await vi.waitFor(() => expect(status()).toBe(`Scan failed. Check the backend log for the last AutoCount stage. ${reason}`));
    expect(currentNotices().map((n) => n.title)).toContain(`Auto count scan failed: ${reason}`);
  });
});
