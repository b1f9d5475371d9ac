// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));
// Without a page to show the viewer never draws its canvas; loading pixi for
// it would only make the test slow.
vi.mock('../../canvas/CanvasMap', () => ({ CanvasMap: () => null }));
vi.mock('../../project/localProjectStore', () => ({
  LocalProjectStore: { getInstance: () => ({ init: async () => {}, loadProject: async () => null }) },
}));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the page-viewer window', () => {
  it.each(['dark', 'light'])('wears the stored colour theme, %s, as the main window does', async (stored) => {
    vi.resetModules();
    localStorage.setItem('theme', stored);
    document.documentElement.className = stored === 'dark' ? 'light' : 'dark';
    const { PageViewer } = await import('./PageViewer');
    const host = document.body.appendChild(document.createElement('div'));
    const root = createRoot(host);
    await act(async () => root.render(<PageViewer />));
    expect(document.documentElement.classList.contains(stored)).toBe(true);
    expect(document.documentElement.classList.contains(stored === 'dark' ? 'light' : 'dark')).toBe(false);
    act(() => root.unmount());
    host.remove();
  });
});
