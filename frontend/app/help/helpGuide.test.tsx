// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { projectWith, testStore } from '../../store/storeTestKit';
import { ActionsProvider } from '../../ui/ActionsProvider';
import { appActions } from '../actions/appActions';
import { invoke } from '../../platform/ipc';
import { Modal } from '../../ui/Dialog';
import { saveDialog } from '../../platform/platform';
import { HelpGuide } from './HelpGuide';
import { followHelpGuideAtStart } from './helpAtStart';
import { SHORTCUT_GROUPS } from './helpContent';

vi.mock('../../platform/ipc', () => ({ invoke: vi.fn(), buildSchemeUrl: (p: string) => p }));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the help guide', () => {
  it('shows the shortcut table group by group, each key as key caps split at single spaces', () => {
    const { store } = testStore();
    const host = document.body.appendChild(document.createElement('div'));
    const root = createRoot(host);
    act(() =>
      root.render(
        <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
          <HelpGuide onClose={() => {}} />
        </ActionsProvider>,
      ),
    );
    act(() => [...host.querySelectorAll<HTMLButtonElement>('[role=tab]')].find((b) => b.textContent === 'Shortcuts & Commands')!.click());
    const shown = [...host.querySelectorAll('.help-shortcut-groups section')].map((section) => ({
      title: section.querySelector('h3')!.textContent,
      rows: [...section.querySelectorAll('tr')].map((tr) => ({
        caps: [...tr.querySelectorAll('td:first-child kbd')].map((k) => k.textContent),
        description: tr.querySelector('td:last-child')!.textContent,
      })),
    }));
    act(() => root.unmount());
    host.remove();
    const caps = (keys: string) => keys.split(' ').filter((part) => part !== '/' && part !== '+');
    expect(shown).toEqual(SHORTCUT_GROUPS.map((g) => ({ title: g.title, rows: g.rows.map((r) => ({ caps: caps(r.keys), description: r.description })) })));
    expect(shown.map((g) => g.rows.length)).toEqual([8, 8, 6, 4]);
    expect(shown[1].rows[4]).toEqual({ caps: ['Ctrl+⇧+Z', '⌘⇧Z'], description: 'Redo' });
  });

  it('opens by itself once a project is current and the welcome screen is gone, once, until no project is current', () => {
    const { store } = testStore();
    const stop = followHelpGuideAtStart(store);
    const opened = () => store.getState().isHelpGuideOpen;
    store.setState({ showWelcomeModal: true, currentProject: projectWith({}) });
    expect(opened()).toBe(false);
    store.setState({ showWelcomeModal: false });
    expect(opened()).toBe(true);
    store.getState().setIsHelpGuideOpen(false);
    store.setState({ currentProject: projectWith({}, { id: 'other' }) });
    expect(opened()).toBe(false);
    store.setState({ currentProject: null });
    store.setState({ currentProject: projectWith({}) });
    expect(opened()).toBe(true);
    store.getState().setIsHelpGuideOpen(false);
    store.getState().setShowHelpGuideOnStartup(false);
    store.setState({ currentProject: null });
    store.setState({ currentProject: projectWith({}) });
    expect(opened()).toBe(false);
    stop();
  });

  it("waits to open by itself until no dialog is open, in the window or the system's own", async () => {
    const { store } = testStore();
    const stop = followHelpGuideAtStart(store);
    const opened = () => store.getState().isHelpGuideOpen;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    act(() => root.render(<Modal title="Create New Project">name</Modal>));
    let answer: (path: string | null) => void = () => {};
    vi.mocked(invoke).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve as typeof answer)));
    const saving = saveDialog({ defaultPath: 'Job.bvx' });
    store.setState({ showWelcomeModal: false, currentProject: projectWith({}) });
    expect(opened()).toBe(false);
    act(() => root.unmount());
    expect(opened()).toBe(false);
    answer(null);
    await saving;
    expect(opened()).toBe(true);
    stop();
  });

  it('promises no key that the program lacks, on any tab', () => {
    const { store } = testStore();
    const host = document.body.appendChild(document.createElement('div'));
    const root = createRoot(host);
    act(() =>
      root.render(
        <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
          <HelpGuide onClose={() => {}} />
        </ActionsProvider>,
      ),
    );
    const bound = new Set(appActions.shortcuts(store.getState()).flatMap((s) => s.keys.split(' / ')));
    const named: string[] = [];
    for (const tab of host.querySelectorAll<HTMLButtonElement>('[role=tab]')) {
      act(() => tab.click());
      const walker = document.createTreeWalker(host.querySelector('[role=tabpanel]')!, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) named.push(...(node.textContent!.match(/Ctrl\+[A-Za-z0-9+]+/g) ?? []));
    }
    act(() => root.unmount());
    host.remove();
    expect(named.length).toBeGreaterThan(0);
    expect(named.filter((keys) => !bound.has(keys))).toEqual([]);
  });

  it('starts on Quick Start and stores the tick of "Don\'t show this again"', () => {
    const { store } = testStore();
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const render = () =>
      act(() =>
        root.render(
          <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
            <HelpGuide onClose={() => {}} />
          </ActionsProvider>,
        ),
      );
    render();
    expect(host.querySelector('[role=tabpanel]')?.getAttribute('aria-label')).toBe('Quick Start');
    act(() => [...host.querySelectorAll<HTMLButtonElement>('[role=tab]')].find((b) => b.textContent === 'Shortcuts & Commands')!.click());
    expect(host.textContent).toContain('Cutout Mode (Area)');
    act(() => host.querySelector<HTMLInputElement>('footer input[type=checkbox]')!.click());
    expect(store.getState().preferences.showHelpGuideOnStartup).toBe(false);
    act(() => root.unmount());
    const again = createRoot(host);
    act(() =>
      again.render(
        <ActionsProvider context={{ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } }}>
          <HelpGuide onClose={() => {}} />
        </ActionsProvider>,
      ),
    );
    expect(host.querySelector('[role=tabpanel]')?.getAttribute('aria-label')).toBe('Quick Start');
    act(() => again.unmount());
    void render;
  });
});
