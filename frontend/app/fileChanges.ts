// A document's file changed on disk: the core has reopened it; its cached
// page images are dropped and the user is told.
import { followEvent } from '../platform/coreEvents';
import { coreChannel, type CoreChannel } from '../platform/coreCommands';
import { toast } from '../platform/notices';

export interface FileChangeDeps {
  core: Pick<CoreChannel, 'invalidatePdfCache'>;
  notify(title: string, description: string): void;
  /** The document's pages on screen are to be drawn afresh. */
  changed(docId: string): void;
}

export const NOTICE_MS = 2000;

export async function onFileChanged(deps: FileChangeDeps, docId: string): Promise<void> {
  console.log(`[HotReload] PDF file changed for document: ${docId}`);
  try {
    await deps.core.invalidatePdfCache({ id: docId });
    console.log('[HotReload] Cache invalidated');
  } catch (error) {
    console.warn('[HotReload] Failed to invalidate cache:', error);
  }
  deps.notify('PDF file updated', 'Refreshing document cache...');
  deps.changed(docId);
}

export function followFileChanges(changed: (docId: string) => void): () => void {
  const deps: FileChangeDeps = {
    core: coreChannel,
    notify: (title, description) => toast.info(title, { description, duration: NOTICE_MS }),
    changed,
  };
  return followEvent<string>(
    'pdf-file-changed',
    (docId) => {
      if (typeof docId === 'string' && docId !== '') void onFileChanged(deps, docId);
    },
    '[HotReload] Failed to setup event listener:',
  );
}
