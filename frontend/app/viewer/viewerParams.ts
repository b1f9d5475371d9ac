// What a page-viewer window's address asks for.
export interface ViewerParams {
  projectId: string | null;
  pageId: string | null;
}

export function isViewerAddress(search: string): boolean {
  return new URLSearchParams(search).get('mode') === 'viewer';
}

export function viewerParams(search: string): ViewerParams {
  const query = new URLSearchParams(search);
  return { projectId: query.get('projectId') || null, pageId: query.get('pageId') || null };
}

/** "<page name or Page View> - <project name>". */
export function viewerTitle(pageName: string | undefined, projectName: string): string {
  return `${pageName || 'Page View'} - ${projectName}`;
}
