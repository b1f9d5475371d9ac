// When the web view's process dies, the shell starts the page again with
// "restarted=1" in its address. The main window keeps its current project
// and page in its address, so the new page reopens them from the local store.
import { toast } from '../platform/notices';
import { parsePageId } from '../project/projectTypes';
import type { AppState } from '../store/appStore';

interface Store {
  getState(): AppState;
  subscribe(listener: (state: AppState, previous: AppState) => void): () => void;
}

/** The page's address, read and replaced without a load. */
export interface Address {
  href(): string;
  replace(href: string): void;
}

export const browserAddress: Address = {
  href: () => window.location.href,
  replace: (href) => window.history.replaceState(window.history.state, '', href),
};

export const RESTARTED_NOTICE = 'The view was restarted';

function edit(address: Address, change: (params: URLSearchParams) => void): void {
  const url = new URL(address.href());
  const before = url.search;
  change(url.searchParams);
  if (url.search !== before) address.replace(url.href);
}

/** Writes the current project and page into the address whenever they change. */
function keepInAddress(store: Store, address: Address): () => void {
  const write = (s: AppState) =>
    edit(address, (p) => {
      const project = s.currentProject?.id;
      if (project) p.set('project', project);
      else p.delete('project');
      if (project && s.currentPageId) p.set('page', s.currentPageId);
      else p.delete('page');
    });
  return store.subscribe((s, prev) => {
    if (s.currentProject?.id !== prev.currentProject?.id || s.currentPageId !== prev.currentPageId) write(s);
  });
}

/** Takes the restart mark out of the address; answers the parameters it was in. */
function takeRestart(address: Address): URLSearchParams | null {
  const params = new URL(address.href()).searchParams;
  if (params.get('restarted') !== '1') return null;
  edit(address, (p) => p.delete('restarted'));
  return params;
}

/** After a restart: the notice, then the project and page that were shown. */
async function resume(store: Store, address: Address): Promise<void> {
  const params = takeRestart(address);
  if (!params) return;
  const project = params.get('project');
  const page = params.get('page');
  console.warn(`[ViewRestart] ${RESTARTED_NOTICE}; reopening ${project ? `project ${project} at ${page ?? 'its first page'}` : 'no project'}`);
  toast.warning(RESTARTED_NOTICE, {
    description: project ? 'Its process ended; the project was reopened as last saved.' : 'Its process ended.',
  });
  if (!project) return;
  await store.getState().loadProject(project);
  const s = store.getState();
  const shown = parsePageId(page);
  const pdf = shown && s.currentProject?.id === project ? s.currentProject.pdfs.find((d) => d.id === shown.docId) : undefined;
  if (pdf && shown && shown.pageIndex < pdf.pageCount) s.setCurrentPageId(page);
}

/** For the main window: answers the function that stops following. */
export function followViewRestart(store: Store, address: Address = browserAddress): () => void {
  const stop = keepInAddress(store, address);
  void resume(store, address).catch((err) => console.error('[ViewRestart] reopening the project failed:', err));
  return stop;
}

/** For a page-viewer window, whose address already names what it shows. */
export function noteViewRestart(address: Address = browserAddress): void {
  if (takeRestart(address)) toast.warning(RESTARTED_NOTICE, { description: 'Its process ended.' });
}
