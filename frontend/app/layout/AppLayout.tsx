// The main window's frame: sidebar, title bar, central area, bottom panel,
// and the screens and veils over them.
import { useCallback, useEffect, useState } from 'react';
import { followEvent, useCoreEvent } from '../../platform/coreEvents';
import { toast } from '../../platform/notices';
import type { ActionContext } from '../../ui/action';
import { ActionsProvider, useActionContext } from '../../ui/ActionsProvider';
import { useCore } from '../../ui/CoreProvider';
import { appActions } from '../actions/appActions';
import { createKeyDispatcher } from '../actions/keyDispatcher';
import { useAppStore } from '../../store/appStore';
import { CanvasMap } from '../../canvas/CanvasMap';
import { missingPdfOf } from '../../store/missingPdfs';
import { seedCompanyInfo } from '../../estimate/companyDefaults';
import { EstimatesView } from '../../estimate/EstimatesView';
import { TemplatesPanel } from '../../items/templates/TemplatesPanel';
import type { PageCanvas } from '../../canvas/pageScene';
import { closeOpenMenu } from '../../ui/openMenu';
import { closeNewestDialog } from '../../ui/escapeClosers';
import { LocalProjectStore } from '../../project/localProjectStore';
import { ScaleRequiredDialog } from '../../scale/ScaleRequiredDialog';
import { AddPagesDialog } from '../screens/AddPagesDialog';
import { NewProjectWizard } from '../screens/NewProjectWizard';
import { ProjectFileChoiceDialog } from '../screens/ProjectFileChoiceDialog';
import { WelcomeScreen } from '../screens/WelcomeScreen';
import { BottomPanel } from './BottomPanel';
import { BusyOverlay } from '../../ui/Dialog';
import { PendingDeleteDialog } from './PendingDeleteDialog';
import { pendingOpens } from './pendingOpens';
import { BatchRename } from '../../text/BatchRename';
import { ExportDialog } from '../../tools/export/ExportDialog';
import { AutoCountReview } from '../../tools/autocount/AutoCountReview';
import { HelpGuide } from '../help/HelpGuide';
import { followHelpGuideAtStart } from '../help/helpAtStart';
import { Sidebar } from './Sidebar';
import { closeWindow, TitleBar } from './TitleBar';
import { startTheme } from '../../ui/theme';

async function openHandedOver(path: string): Promise<void> {
  await LocalProjectStore.getInstance().init();
  console.log('[AppLayout] File association open:', path);
  await useAppStore.getState().openProjectByPath(path);
}

/** The actions' context for this window, with the one key listener attached to it. */
function useWindowActions(): ActionContext {
  const [context] = useState<ActionContext>(() => ({
    store: useAppStore,
    canvas: null,
    tools: null,
    menus: { closeOpen: closeOpenMenu },
    dialogs: { closeNewest: closeNewestDialog },
  }));
  useEffect(() => createKeyDispatcher(appActions, context).attach(window), [context]);
  return context;
}

function PageCanvasHost() {
  const context = useActionContext();
  const pageId = useAppStore((s) => s.currentPageId);
  const missing = useAppStore((s) => missingPdfOf(s, s.currentPageId));
  const onScene = useCallback(
    (scene: PageCanvas | null) => {
      context.canvas = scene;
      context.tools = scene?.tools ?? null;
    },
    [context],
  );
  return (
    <div id="page-canvas" className="page-canvas" data-page-id={pageId ?? ''}>
      <CanvasMap onScene={onScene} />
      {missing && (
        <div className="missing-pdf-page" role="status">
          <strong>Missing PDF</strong>
          <span>{missing.name}</span>
          <span className="muted">{missing.path}</span>
        </div>
      )}
    </div>
  );
}

function CentralArea() {
  const view = useAppStore((s) => s.sidebarView);
  const project = useAppStore((s) => s.currentProject);
  if (view === 'estimates') return <EstimatesView />;
  if (view === 'templates')
    return (
      <main id="template-library" className="central">
        <TemplatesPanel />
      </main>
    );
  return (
    <>
      <main className="central">{project ? <PageCanvasHost /> : <div className="central-empty" />}</main>
      <BottomPanel />
    </>
  );
}

export function AppLayout() {
  const project = useAppStore((s) => s.currentProject);
  const showWelcome = useAppStore((s) => s.showWelcomeModal);
  const loading = useAppStore((s) => s.isLoadingProject);
  const uploading = useAppStore((s) => s.isUploadingPdfs);
  const saving = useAppStore((s) => s.isSaving);
  const actions = useWindowActions();
  const core = useCore();

  useEffect(() => startTheme(), []);
  useEffect(() => followHelpGuideAtStart(useAppStore), []);
  useEffect(() => void seedCompanyInfo(useAppStore, core), [core]);
  const helpOpen = useAppStore((s) => s.isHelpGuideOpen);

  useEffect(() => {
    let shown = true;
    const takeAll = pendingOpens(openHandedOver, () => shown);
    // The cold-start path, and those of later starts that came before this
    // window listened, wait in the core; so does each later one, which its
    // event announces.
    void takeAll();
    const unfollow = followEvent<unknown>('open-project-file', () => void takeAll());
    // A close that does not come through the title bar still gets the queued project written.
    const flush = () => void LocalProjectStore.getInstance().flush();
    window.addEventListener('pagehide', flush);
    return () => {
      shown = false;
      unfollow();
      window.removeEventListener('pagehide', flush);
    };
  }, []);

  // The window manager's close waits for this: the queued project is written, then the window closes.
  useCoreEvent<unknown>('close-requested', () => void closeWindow());

  // The core moved an unreadable settings file aside and started from the defaults.
  useCoreEvent<unknown>('settings-file-reset', (payload) => {
    const kept = (payload as { path?: unknown } | null)?.path;
    toast.error(`Settings were reset: the settings file could not be read${typeof kept === 'string' ? ` and was kept as ${kept}` : ''}`);
  });

  return (
    <ActionsProvider context={actions}>
      <div className="app-frame">
        <Sidebar />
        <div className="app-column">
          <TitleBar />
          <CentralArea />
        </div>
        {(!project || showWelcome) && <WelcomeScreen />}
        <NewProjectWizard />
        <AddPagesDialog />
        <PendingDeleteDialog />
        <BatchRename />
        <ExportDialog />
        <AutoCountReview />
        {helpOpen && <HelpGuide onClose={() => useAppStore.getState().setIsHelpGuideOpen(false)} />}
        <ScaleRequiredDialog />
        <ProjectFileChoiceDialog />
        {loading && <BusyOverlay message="Loading project..." />}
        {uploading && <BusyOverlay message="Processing PDFs..." />}
        {saving && <BusyOverlay message="Saving project..." />}
      </div>
    </ActionsProvider>
  );
}
