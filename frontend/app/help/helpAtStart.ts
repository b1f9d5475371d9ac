// The guide opens by itself once: the first time a project is current, the
// user still wants it at start, the welcome screen is not asked for and no
// dialog is open (it would stack over the dialog and hide it). It is armed
// again only while no project is current.
import type { AppState } from '../../store/storeTypes';
import type { AppStore } from '../../ui/action';
import { openDialogs } from '../../platform/openDialogs';

type StartState = Pick<AppState, 'currentProject' | 'showWelcomeModal' | 'preferences' | 'setIsHelpGuideOpen'>;

export function followHelpGuideAtStart(store: AppStore): () => void {
  let armed = true;
  const check = () => {
    const state: StartState = store.getState();
    if (!state.currentProject) {
      armed = true;
      return;
    }
    if (armed && state.preferences.showHelpGuideOnStartup && !state.showWelcomeModal && openDialogs.count === 0) {
      armed = false;
      state.setIsHelpGuideOpen(true);
    }
  };
  check();
  const stopStore = store.subscribe(check);
  const stopDialogs = openDialogs.subscribe(check);
  return () => {
    stopStore();
    stopDialogs();
  };
}
