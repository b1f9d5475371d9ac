// @vitest-environment jsdom
import { appActions } from '../app/actions/appActions';
import { createKeyDispatcher } from '../app/actions/keyDispatcher';
import { closeOpenMenu } from '../ui/openMenu';
import { useAppStore } from '../store/appStore';
import { projectWith } from '../store/storeTestKit';
import { buttonNamed, click, render, unmount } from '../items/editorTestKit';
import { ScaleRequiredDialog } from './ScaleRequiredDialog';
import { ScaleSelector } from './ScaleSelector';
import { act } from 'react';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

const initial = useAppStore.getState();

beforeEach(() => {
  useAppStore.setState(initial, true);
  useAppStore.setState({ currentProject: projectWith({ 'doc:0': [] }), currentPageId: 'doc:0' });
});
afterEach(unmount);

function gate(): HTMLElement {
  return render(
    <>
      <ScaleSelector />
      <ScaleRequiredDialog />
    </>,
  );
}

describe('the scale gate', () => {
  it('opens on a measure tool without a scale, and its "Set Scale" opens the scale menu', () => {
    const host = gate();
    act(() => useAppStore.getState().setActiveTool('area'));
    expect(host.querySelector('[role=dialog]')?.getAttribute('aria-label')).toBe('Page Scale Required');
    expect(host.querySelector('.scale-menu')).toBeNull();
    click(buttonNamed(host, 'Set Scale'));
    expect(host.querySelector('[role=dialog]')).toBeNull();
    const menu = host.querySelector('.scale-menu');
    expect(menu).not.toBeNull();
    expect([...menu!.querySelectorAll('button')].map((b) => b.textContent)).toContain('Calibrate Scale');
    expect(useAppStore.getState().highlightScaleSelector).toBe(true);
  });

  it('keeps the menu closed after "Cancel", and Escape closes the open menu', () => {
    const host = gate();
    act(() => useAppStore.getState().setActiveTool('area'));
    click(buttonNamed(host, 'Cancel'));
    expect(host.querySelector('.scale-menu')).toBeNull();
    click(host.querySelector('#scale-selector'));
    expect(host.querySelector('.scale-menu')).not.toBeNull();
    const dispatcher = createKeyDispatcher(appActions, {
      store: useAppStore,
      canvas: null,
      tools: null,
      menus: { closeOpen: closeOpenMenu },
      dialogs: { closeNewest: () => false },
    });
    act(() => dispatcher.keyDown(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(host.querySelector('.scale-menu')).toBeNull();
  });
});
