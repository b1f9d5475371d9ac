// Opens one page of a project in a window of its own, beside the main one.
import { toast } from '../platform/notices';
import { createWebviewWindow } from '../platform/platform';
import { newUuid } from '../project/ids';
import { viewerAddress } from './pageListModel';

/** A failure is logged, and shown as a notice when asked from the list view. */
export async function openPageViewer(projectId: string, pageId: string, fromList: boolean, origin = window.location.origin): Promise<void> {
  try {
    await createWebviewWindow({
      label: 'viewer-' + newUuid(),
      url: viewerAddress(origin, projectId, pageId),
      title: 'Page Viewer',
      width: 1000,
      height: 800,
    });
  } catch (error) {
    console.error('Failed to open window', error);
    if (fromList) toast.error('Failed to open new window');
  }
}
