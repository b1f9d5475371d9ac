// The guide opens by itself once: the first time a project is current, the
// user still wants it at start and the welcome screen is not asked for. It is
// armed again only while no project is current.
import type { AppState } from '../../store/storeTypes';
import type { AppStore } from '../actions/action';

type StartState = Pick<AppState, 'currentProject' | 'showWelcomeModal' | 'preferences'>;

export function followHelpGuideAtStart(store: AppStore): () => void {
  let armed = true;
  const check = (state: StartState & Pick<AppState, 'setIsHelpGuideOpen'>) => {
    if (!state.currentProject) {
      armed = true;
      return;
    }
    if (armed && state.preferences.showHelpGuideOnStartup && !state.showWelcomeModal) {
      armed = false;
      state.setIsHelpGuideOpen(true);
    }
  };
  check(store.getState());
  return store.subscribe((state) => check(state));
}
