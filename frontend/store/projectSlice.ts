// The current project, the list of stored projects, and the one commit
// step that every project change goes through.
import { debugWarn } from '../platform/debug';
import { newUuid } from '../project/ids';
import { createProjectActions, type ProjectActions, type ProjectFileChoice } from './projectActions';
import { firstPageId, pageIdOf, summaryOf, type Project, type ProjectPdf, type ProjectSummary } from '../project/projectTypes';
import { parseProjectFile } from '../project/projectDocument';
import { migrateCountMarkups, type Markup } from '../model/markup';
import { rememberedProjectFile } from './projectFileMemory';
import { markupIdsOn, pagesWithNewScale, visitMarkupChanges } from './projectChanges';
import type { AppState, SliceContext } from './storeTypes';
import { causeOf } from '../platform/texts';

/** The most pages listed for a document whose PDF cannot be opened: its stated count is only a hint. */
export const MISSING_PDF_PAGE_LIMIT = 1000;

export interface ProjectSlice extends ProjectActions {
  currentProject: Project | null;
  projects: ProjectSummary[];
  currentPageId: string | null;
  projectFilePath: string | null;
  /** The question open while a project file was opened over later work on this machine. */
  projectFileChoice: ProjectFileChoice | null;
  /** Documents of the current project whose PDF could not be opened, with the cause. */
  missingPdfs: Record<string, string>;
  isLoadingProject: boolean;
  isUploadingPdfs: boolean;
  /** The page an open is about to make current, from the moment its document is open until the open ends. */
  pageOpening: string | null;
  isSaving: boolean;
  canUndo: boolean;
  canRedo: boolean;

  /**
   * Changes the current project: stamps `updatedAt`, records an undo entry
   * when an action type is given, queues a local save and stores the result
   * with the extra fields.
   */
  commitProjectChange(actionType: string | null, change: (project: Project) => Project, extra?: Partial<AppState>): void;
  /** Puts back the project as it was before a cancelled gesture's changes, unstamped and unrecorded. */
  restoreProject(project: Project): void;
  createProject(name: string, pdfs?: ProjectPdf[]): void;
  loadProject(id: string): Promise<void>;
  refreshProjects(): Promise<void>;
  renamePdf(id: string, name: string): void;
  updatePdf(id: string, changes: Partial<ProjectPdf>): void;
  renamePage(pageId: string, name: string): void;
  /** Names pages of one document at once (blank names skipped); saved, never under undo. */
  batchRenamePages(pdfId: string, names: ReadonlyMap<number, string>): void;
  setJobInfo(jobInfo: unknown): void;
  setCurrentPageId(pageId: string | null): void;
  undo(): Promise<void>;
  redo(): Promise<void>;
}

function allMarkupIds(markups: Record<string, Markup[]> | undefined): string[] {
  return Object.values(markups ?? {}).flatMap((list) => (Array.isArray(list) ? list.map((m) => m.id) : []));
}

export function createProjectSlice(context: SliceContext): ProjectSlice {
  const { set, get, services } = context;
  const { core, history, persistence, sync, dirty, notify } = services;

  /**
   * Hands a project's markups and documents to the core; answers it with each
   * document's page count as the PDF gives it, and interrupted ingestions
   * marked failed. Documents that cannot be opened are named in a notice and
   * kept in `missingPdfs`.
   */
  async function hydrateProject(loaded: Project): Promise<Project> {
    let project = loaded;
    if (Object.keys(project.markups ?? {}).length > 0) {
      sync.bulkLoad(project.markups).catch((error) => console.error('[R-Tree] markup_bulk_load failed:', error));
    }
    const failures = new Map<string, string>();
    const pageCounts = new Map<string, number>();
    for (const pdf of project.pdfs) {
      if (!pdf.path) {
        debugWarn(`[Store] PDF ${pdf.name} (${pdf.id}) is missing path. Cannot re-hydrate.`);
        failures.set(pdf.id, 'the project names no file for it');
        continue;
      }
      try {
        pageCounts.set(pdf.id, await core.openFile({ id: pdf.id, path: pdf.path }));
      } catch (error) {
        console.error(`[Store] Failed to re-open PDF ${pdf.name}:`, error);
        failures.set(pdf.id, causeOf(error));
      }
    }
    if (failures.size > 0) project = await reopenFromProjectFile(project, failures, pageCounts);
    project = withOpenedPageCounts(project, pageCounts);
    const missing = Object.fromEntries(failures);
    set({ missingPdfs: missing });
    for (const pdf of project.pdfs) {
      if (missing[pdf.id] === undefined) continue;
      notify.error(`Missing PDF: ${pdf.name}`, {
        description: pdf.path ? `${pdf.path}: ${missing[pdf.id]}` : missing[pdf.id],
        action: { label: 'Open Project', onClick: () => void get().openProjectFile() },
      });
    }
    if (!project.pdfs.some((pdf) => pdf.ingestionStatus === 'processing')) return project;
    const pdfs = project.pdfs.map((pdf) => {
      if (pdf.ingestionStatus !== 'processing') return pdf;
      debugWarn(`[Ingestion] Startup found stuck ingestion for ${pdf.name}`);
      return { ...pdf, ingestionStatus: 'failed' as const };
    });
    const fixed = { ...project, pdfs, updatedAt: new Date().toISOString() };
    persistence.queueSave(fixed);
    return fixed;
  }

  /** The figures a file states are hints: the opened PDF's own count holds, and a missing one's is bounded. */
  function withOpenedPageCounts(project: Project, pageCounts: ReadonlyMap<string, number>): Project {
    const pdfs = project.pdfs.map((pdf) => {
      const opened = pageCounts.get(pdf.id);
      const count = opened !== undefined && Number.isInteger(opened) && opened >= 0 ? opened : Math.min(pdf.pageCount, MISSING_PDF_PAGE_LIMIT);
      return count === pdf.pageCount ? pdf : { ...pdf, pageCount: count };
    });
    return pdfs.every((pdf, i) => pdf === project.pdfs[i]) ? project : { ...project, pdfs };
  }

  /**
   * PDFs unpacked from a project archive are gone once the program that
   * unpacked them ends: they are unpacked again from the file the project was
   * last opened from or saved to. The stored project's markups stay as they are.
   * Documents opened so leave `failures` and gain their page count.
   */
  async function reopenFromProjectFile(project: Project, failures: Map<string, string>, pageCounts: Map<string, number>): Promise<Project> {
    const file = rememberedProjectFile(services.storage, project.id);
    if (!file) return project;
    let copies: Map<string, ProjectPdf>;
    try {
      const fromFile = parseProjectFile(await core.loadProjectBundle({ path: file }));
      copies = new Map(fromFile.pdfs.filter((pdf) => pdf.path).map((pdf) => [pdf.id, pdf]));
    } catch (error) {
      console.error(`[Store] Could not take the PDFs again from ${file}:`, error);
      notify.error('Project file not found', {
        description: `${file}: ${causeOf(error)}`,
        action: { label: 'Open Project', onClick: () => void get().openProjectFile() },
      });
      return project;
    }
    const reopened = new Map<string, ProjectPdf>();
    for (const pdf of project.pdfs) {
      const copy = failures.has(pdf.id) ? copies.get(pdf.id) : undefined;
      if (!copy) continue;
      try {
        pageCounts.set(pdf.id, await core.openFile({ id: pdf.id, path: copy.path }));
        reopened.set(pdf.id, { ...pdf, path: copy.path, url: copy.url });
        failures.delete(pdf.id);
      } catch (error) {
        console.error(`[Store] Failed to re-open PDF ${pdf.name} from ${file}:`, error);
        failures.set(pdf.id, causeOf(error));
      }
    }
    if (reopened.size === 0) return project;
    const fixed = { ...project, pdfs: project.pdfs.map((pdf) => reopened.get(pdf.id) ?? pdf) };
    persistence.queueSave(fixed);
    return fixed;
  }

  function updatePdfMembers(id: string, changes: Partial<ProjectPdf>): void {
    get().commitProjectChange(null, (project) => ({
      ...project,
      pdfs: project.pdfs.map((pdf) => (pdf.id === id ? { ...pdf, ...changes } : pdf)),
    }));
  }

  /**
   * Tells the canvas what to redraw and the core's markup store what changed.
   * Everything is marked before anything is sent: sending can let the
   * canvas's pending pass run, which must see the whole change.
   */
  function reflectChange(before: Project, after: Project): void {
    for (const pageId of pagesWithNewScale(before, after)) dirty.markAllDirty(markupIdsOn(after, pageId));
    const sends: (() => void)[] = [];
    visitMarkupChanges(before, after, {
      added(pageId, markup) {
        dirty.markAdded(markup.id);
        sends.push(() => sync.syncMarkupAdd(markup, pageId));
      },
      changed(pageId, markup) {
        dirty.markDirty(markup.id);
        sends.push(() => sync.syncMarkupUpdate(pageId, markup.id, markup));
      },
      deleted(pageId, markupId) {
        dirty.markDeleted(markupId);
        sends.push(() => sync.syncMarkupDelete(pageId, markupId));
      },
    });
    for (const send of sends) send();
  }

  async function travel(direction: 'undo' | 'redo'): Promise<void> {
    const current = get().currentProject;
    if (!current) return;
    const restored = direction === 'undo' ? history.undo(current) : history.redo(current);
    if (!restored) return;
    set({ currentProject: restored });
    persistence.queueSave(restored);
    if (!restored.markups) return;
    dirty.markAllDirty(allMarkupIds(restored.markups));
    try {
      await sync.bulkLoad(restored.markups);
    } catch (error) {
      const label = direction === 'undo' ? 'Undo' : 'Redo';
      console.error(`[History] R-Tree resync failed on ${direction}; spatial queries may be stale`, error);
      notify.error(`${label} synced UI but spatial index failed — try saving and reopening.`);
    }
  }

  history.subscribe(() => {
    const { canUndo, canRedo } = history;
    if (get().canUndo !== canUndo || get().canRedo !== canRedo) set({ canUndo, canRedo });
  });

  return {
    currentProject: null,
    projects: [],
    currentPageId: null,
    projectFilePath: null,
    projectFileChoice: null,
    missingPdfs: {},
    isLoadingProject: false,
    isUploadingPdfs: false,
    pageOpening: null,
    isSaving: false,
    canUndo: false,
    canRedo: false,

    commitProjectChange(actionType, change, extra) {
      const before = get().currentProject;
      if (!before) return;
      const after = { ...change({ ...before }), updatedAt: new Date().toISOString() };
      if (actionType) history.push(before, after, actionType);
      persistence.queueSave(after);
      set({ ...extra, currentProject: after });
      reflectChange(before, after);
    },

    restoreProject(project) {
      const before = get().currentProject;
      if (!before || before.id !== project.id) return;
      persistence.queueSave(project);
      set({ currentProject: project });
      reflectChange(before, project);
    },

    createProject(name, pdfs = []) {
      const now = new Date().toISOString();
      const project: Project = {
        id: newUuid(),
        name: name.trim(),
        pdfs,
        markups: {},
        pageMetadata: {},
        createdAt: now,
        updatedAt: now,
      };
      persistence.queueSave(project);
      history.clear();
      set((state) => ({
        currentProject: project,
        currentPageId: firstPageId(project),
        projects: [summaryOf(project), ...state.projects.filter((p) => p.id !== project.id)],
        projectFilePath: null,
        missingPdfs: {},
      }));
    },

    async loadProject(id) {
      set({ isLoadingProject: true });
      try {
        const stored = await persistence.loadProject(id);
        if (!stored) {
          set({ isLoadingProject: false, projects: await persistence.loadAll() });
          const entry = get().projects.find((p) => p.id === id);
          notify.error(`Cannot open ${entry?.name ?? 'the project'}`, { description: entry?.damaged ?? 'its stored file cannot be read' });
          return;
        }
        const migrated = migrateCountMarkups(stored);
        persistence.queueSave(migrated);
        history.clear();
        const project = await hydrateProject(migrated);
        set({
          currentProject: project,
          currentPageId: firstPageId(project),
          // Ctrl+S saves it where it was last opened from or saved to.
          projectFilePath: rememberedProjectFile(services.storage, id),
          isLoadingProject: false,
          showWelcomeModal: false,
          sidebarView: 'pages',
        });
      } catch (error) {
        console.error(`[Store] Failed to load project ${id}:`, error);
        set({ isLoadingProject: false });
      }
    },

    async refreshProjects() {
      set({ projects: await persistence.loadAll() });
    },

    renamePdf(id, name) {
      updatePdfMembers(id, { name });
    },

    updatePdf(id, changes) {
      updatePdfMembers(id, changes);
    },

    renamePage(pageId, name) {
      get().commitProjectChange(null, (project) => ({
        ...project,
        pageMetadata: { ...project.pageMetadata, [pageId]: { ...project.pageMetadata[pageId], name } },
      }));
    },

    batchRenamePages(pdfId, names) {
      const named = [...names].map(([index, name]) => [pageIdOf(pdfId, index), name.trim()] as const).filter(([, name]) => name !== '');
      if (named.length === 0) return;
      get().commitProjectChange(null, (project) => {
        const pageMetadata = { ...project.pageMetadata };
        for (const [pageId, name] of named) pageMetadata[pageId] = { ...pageMetadata[pageId], name };
        return { ...project, pageMetadata };
      });
    },

    setJobInfo(jobInfo) {
      get().commitProjectChange(null, (project) => ({ ...project, jobInfo }));
    },

    setCurrentPageId(pageId) {
      if (pageId === get().currentPageId) return;
      // An open automatic count scans the same sample box on the new page.
      const sample = get().isAutoCountActive ? {} : { autoCountRegion: null };
      set({ currentPageId: pageId, autoCountCandidates: [], ...sample });
    },

    ...createProjectActions(context, hydrateProject),

    undo: () => travel('undo'),
    redo: () => travel('redo'),
  };
}
