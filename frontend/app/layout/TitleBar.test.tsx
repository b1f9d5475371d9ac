// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { projectWith, testStore } from '../../store/storeTestKit';
import { ActionsProvider } from '../../ui/ActionsProvider';
import { appActions } from '../actions/appActions';
import { TitleBar } from './TitleBar';

vi.mock('../../platform/ipc', () => ({ listen: vi.fn(async () => () => {}), buildSchemeUrl: (p: string) => p }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

function renderTitleBar() {
  const { store } = testStore();
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() =>
    root!.render(
      <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
        <TitleBar />
      </ActionsProvider>,
    ),
  );
  const button = (title: string) => host.querySelector<HTMLButtonElement>(`button[title="${title}"]`)!;
  const titles = (selector: string) => [...host.querySelectorAll(`${selector} button`)].map((b) => b.getAttribute('title'));
  return { store, host, button, titles };
}

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the title bar', () => {
  it("shows the registry's tools in toolbar order, then the toggles, each with an icon", () => {
    const { host, titles } = renderTitleBar();
    const tools = appActions.tools().map((a) => a.label);
    expect(tools).toEqual(['Select', 'Segment', 'Linear', 'Area', 'Ruler', 'Count', 'Note', 'Draw', 'Highlight']);
    expect(titles('.titlebar-tools')).toEqual([...tools, 'Toggle Legend', 'Snap to point: ON (S)', 'Monochrome PDF: OFF (M)', 'Compare pages', 'Export PDF']);
    expect(titles('.titlebar-group')).toEqual(['Save Project', 'Projects', 'Search (Ctrl+F)', 'Help Guide', 'Toggle Theme (D)']);
    const buttons = [...host.querySelectorAll('.titlebar-group button, .titlebar-tools button')];
    expect(buttons.every((b) => b.querySelector('svg') !== null && b.getAttribute('aria-label') === b.getAttribute('title'))).toBe(true);
  });

  it('presses the active tool and follows the store', () => {
    const { store, button } = renderTitleBar();
    expect(button('Select').getAttribute('aria-pressed')).toBe('true');
    act(() => button('Ruler').click());
    expect(store.getState().activeTool).toBe('ruler');
    expect(button('Ruler').getAttribute('aria-pressed')).toBe('true');
    expect(button('Select').getAttribute('aria-pressed')).toBe('false');
    act(() => button('Snap to point: ON (S)').click());
    expect(button('Snap to point: OFF (S)').getAttribute('aria-pressed')).toBe('false');
  });

  it('enables the project actions once a project and a page are current', () => {
    const { store, button } = renderTitleBar();
    const needProject = ['Save Project', 'Toggle Legend', 'Monochrome PDF: OFF (M)', 'Compare pages'];
    expect(needProject.map((t) => button(t).disabled)).toEqual([true, true, true, true]);
    act(() => store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' }));
    expect(needProject.map((t) => button(t).disabled)).toEqual([false, false, false, false]);
  });

  it('puts the search panel in place of its button until Escape or the close button, leaving no highlight', () => {
    const { store, host, button } = renderTitleBar();
    act(() => store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' }));
    for (const close of [
      () => host.querySelector('.search-input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      () => button('Close (Esc)').click(),
    ]) {
      act(() => button('Search (Ctrl+F)').click());
      expect(button('Search (Ctrl+F)')).toBeNull();
      expect(document.activeElement?.getAttribute('placeholder')).toBe('Search document...');
      act(() => store.getState().setSearchHighlights([{ ul: [0, 0], ur: [1, 0], lr: [1, 1], ll: [0, 1] }]));
      act(close);
      expect(store.getState().searchHighlights).toEqual([]);
      expect(button('Search (Ctrl+F)')).not.toBeNull();
    }
  });
});
