// @vitest-environment jsdom
// Escape closes a failed critical update's dialog through the window's one
// key dispatcher, and does nothing else then.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { projectWith, testStore } from '../../store/storeTestKit';
import { closeNewestDialog } from '../../ui/escapeClosers';
import { appActions } from '../actions/appActions';
import { createKeyDispatcher } from '../actions/keyDispatcher';
import { UpdateCenter } from './UpdateCenter';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));
vi.mock('../../platform/platform', () => ({
  updater: {
    check: async () => ({ version: '9.9.9', body: '[CRITICAL]  Fixes' }),
    download: async () => {
      throw new Error('network down');
    },
    install: async () => {},
  },
}));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const escape = () => new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
const dialog = () => document.querySelector('[role="alertdialog"]');

describe('the critical update dialog', () => {
  it('closes on Escape through the key dispatcher only, leaving the selection', async () => {
    const { store } = testStore();
    store.setState({ currentProject: projectWith({}), selectedMarkupIds: ['m1'] });
    const host = document.body.appendChild(document.createElement('div'));
    const root = createRoot(host);
    await act(async () => root.render(<UpdateCenter />));
    await vi.waitFor(() => expect(document.body.textContent).toContain('Close'));

    // no listener of the dialog's own
    act(() => void window.dispatchEvent(escape()));
    expect(dialog()).not.toBeNull();

    const detach = createKeyDispatcher(appActions, {
      store,
      canvas: null,
      tools: null,
      menus: { closeOpen: () => false },
      dialogs: { closeNewest: closeNewestDialog },
    }).attach(window);
    const press = escape();
    act(() => void window.dispatchEvent(press));
    expect(dialog()).toBeNull();
    expect(press.defaultPrevented).toBe(true);
    expect(store.getState().selectedMarkupIds).toEqual(['m1']);
    // with the dialog gone, Escape is the canvas's again
    act(() => void window.dispatchEvent(escape()));
    expect(store.getState().selectedMarkupIds).toEqual([]);
    detach();
    act(() => root.unmount());
  });
});
