// Project files handed to the program, by its own command line or by later
// starts: the core keeps them in arrival order until they are taken, so none
// is lost before the window listens, and each opens in turn.
import { coreChannel } from '../../platform/coreCommands';

/**
 * Answers a function that takes every waiting path and opens it, one after
 * the other. Calls while it runs (a later start's event) make it look again
 * once it is done instead of opening at the same time.
 */
export function pendingOpens(open: (path: string) => Promise<void>, stillShown: () => boolean): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;
  const takeAll = async () => {
    while (stillShown()) {
      const path = await coreChannel.takePendingOpenPath();
      if (!path) return;
      await open(path);
    }
  };
  return () => {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        try {
          await takeAll();
        } catch (error) {
          console.error('[AppLayout] take_pending_open_path failed:', error);
        }
      } while (again && stillShown());
    })().finally(() => {
      running = null;
    });
    return running;
  };
}
