// How many dialogs are open, in the window or the system's own: what opens
// by itself (the help guide) waits until none is.
import { ObservedState } from './observedState';

const dialogs = new ObservedState({ count: 0 });

export const openDialogs = {
  get count(): number {
    return dialogs.current.count;
  },
  subscribe: dialogs.subscribe,
};

/** Counts one dialog as open; answers its release, which counts once however often it is called. */
export function holdDialog(): () => void {
  dialogs.update({ count: dialogs.current.count + 1 });
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    dialogs.update({ count: dialogs.current.count - 1 });
  };
}

/** Counts a dialog as open until its answer arrives. */
export async function whileDialogOpen<T>(answer: () => Promise<T>): Promise<T> {
  const release = holdDialog();
  try {
    return await answer();
  } finally {
    release();
  }
}
