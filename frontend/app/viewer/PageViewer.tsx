// A window of its own for one page: the project as the local store holds it,
// shown read-only. It never saves and never follows the main window's
// project, but wears the colour theme the user chose, as every window does.
import { useEffect, useState } from 'react';
import { CanvasMap } from '../../canvas/CanvasMap';
import { LocalProjectStore } from '../../project/localProjectStore';
import { useAppStore } from '../../store/appStore';
import { startTheme } from '../../ui/theme';
import { toast } from '../../platform/notices';
import { appWindow } from '../../platform/platform';
import { viewerParams, viewerTitle } from './viewerParams';

async function loadViewer(search: string): Promise<boolean> {
  const { projectId, pageId } = viewerParams(search);
  if (!projectId || !pageId) {
    toast.error('Missing parameters');
    return false;
  }
  const store = LocalProjectStore.getInstance();
  await store.init();
  const project = await store.loadProject(projectId);
  if (!project) {
    toast.error('Failed to load project');
    return false;
  }
  useAppStore.setState({ currentProject: project, currentPageId: pageId, isLoadingProject: false });
  await appWindow.setTitle(viewerTitle(project.pageMetadata?.[pageId]?.name, project.name));
  return true;
}

export function PageViewer() {
  const [ready, setReady] = useState(false);
  useEffect(() => startTheme(), []);
  useEffect(() => {
    loadViewer(window.location.search).then(setReady, (error) => {
      console.error(error);
      toast.error('Error loading viewer');
    });
  }, []);
  if (!ready) {
    return (
      <div className="viewer-loading" role="status">
        <span className="notice-spinner" aria-hidden="true" /> Loading Page Viewer...
      </div>
    );
  }
  return (
    <div className="viewer-frame">
      <CanvasMap readOnly />
    </div>
  );
}
