// The title bar the interface draws itself: project actions, tools and
// toggles, and the window buttons. All but the central group moves the window.
import type { MouseEvent } from 'react';
import { appWindow } from '../../platform/platform';
import { LocalProjectStore } from '../../project/localProjectStore';
import { ActionButton } from '../../ui/ActionButton';
import { appActions } from '../actions/appActions';
import { SearchPanel } from '../../text/SearchPanel';
import { useStore } from 'zustand';
import { useActionContext } from '../../ui/ActionsProvider';

const PROJECT_ACTIONS = ['saveProject', 'showProjects', 'openSearch', 'openHelpGuide', 'toggleTheme'].map(appActions.get);
const TOGGLES = ['toggleLegend', 'toggleSnap', 'toggleMonochrome', 'toggleCompare', 'exportPdf'].map(appActions.get);

function logFailure(step: string) {
  return (error: unknown) => console.error(`[TitleBar] ${step} failed:`, error);
}

/** A change made just before closing must reach the disk first. */
export async function closeWindow(): Promise<void> {
  try {
    await LocalProjectStore.getInstance().flush();
  } catch (error) {
    console.error('[TitleBar] Flushing the project store failed:', error);
  }
  await appWindow.close().catch(logFailure('close'));
}

function onDragRegionPress(event: MouseEvent) {
  if (event.button !== 0 || (event.target as HTMLElement).closest('button, input, [data-no-drag]')) return;
  if (event.detail === 2) void appWindow.internalToggleMaximize().catch(logFailure('maximize'));
  else void appWindow.startDragging().catch(logFailure('drag'));
}

export function TitleBar() {
  const searchOpen = useStore(useActionContext().store, (s) => s.isSearchOpen);
  return (
    <header className="titlebar" onMouseDown={onDragRegionPress}>
      <div className="titlebar-group">
        {PROJECT_ACTIONS.map((action) => (action.id === 'openSearch' && searchOpen ? <SearchPanel key={action.id} /> : <ActionButton key={action.id} action={action} />))}
      </div>
      <div className="titlebar-tools" data-no-drag>
        {appActions.tools().map((action) => (
          <ActionButton key={action.id} action={action} />
        ))}
        <span className="titlebar-separator" />
        {TOGGLES.map((action) => (
          <ActionButton key={action.id} action={action} />
        ))}
      </div>
      <div className="titlebar-window">
        <button type="button" className="window-button" title="Minimize" aria-label="Minimize" onClick={() => void appWindow.minimize().catch(logFailure('minimize'))}>
          ─
        </button>
        <button
          type="button"
          className="window-button"
          title="Maximize"
          aria-label="Maximize"
          onClick={() => void appWindow.toggleMaximize().catch(logFailure('maximize'))}
        >
          ☐
        </button>
        <button type="button" className="window-button window-close" title="Close" aria-label="Close" onClick={() => void closeWindow()}>
          ✕
        </button>
      </div>
    </header>
  );
}
