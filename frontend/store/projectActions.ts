// Whole-project actions of the store: adding and removing documents and
// pages, opening and saving project files, deleting stored projects.
import { documentAddress } from '../platform/pageAddresses';
import { debugLog } from '../platform/debug';
import { openDialog, saveDialog } from '../platform/platform';
import { newUuid } from '../project/ids';
import { parseProjectFile, serializeProjectFile } from '../project/projectDocument';
import {
  firstListedPage,
  firstListedPageOf,
  isListed,
  isPageOf,
  outlinePageNames,
  PROJECT_FILTER,
  suggestedFileName,
  withBvxExtension,
  withoutDocumentKeys,
  type PdfFile,
} from '../project/projectFiles';
import { firstPageId, pageIdOf, summaryOf, type PageMetadata, type Project, type ProjectPdf } from '../project/projectTypes';
import { hasWorkBeyond } from '../project/unsavedWork';
import { namesFromPageTexts } from '../model/pageNames';
import { migrateCountMarkups } from '../model/markup';
import { rememberProjectFile } from './projectFileMemory';
import { FirstPageGate } from './firstPageGate';
import type { SliceContext } from './storeTypes';
import { causeOf } from '../platform/texts';

/** A project file opened over a stored copy of the same project that holds later work. */
export interface ProjectFileChoice {
  path: string;
  projectName: string;
  fileSavedAt: string;
  localSavedAt: string;
}

/** Open the file (the later work is kept as a project of its own), or keep working on the later work. */
export type FileStateChoice = 'file' | 'local';

export const UNSAVED_COPY_SUFFIX = ' (unsaved changes)';

/** How many added documents are read into the text index at once. */
export const INGESTS_AT_ONCE = 2;

export interface ProjectActions {
  uploadPdfs(files: PdfFile[]): Promise<void>;
  deletePdf(id: string): void;
  deletePage(pdfId: string, pageIndex: number): void;
  deleteProject(id: string): Promise<void>;
  openProjectByPath(path: string): Promise<void>;
  /** Answers the open question of `projectFileChoice`. */
  chooseProjectFileState(choice: FileStateChoice): void;
  openProjectFile(): Promise<void>;
  saveProjectToFile(): Promise<boolean>;
  saveProjectAs(): Promise<boolean>;
  /** The page layer drew this page on screen. */
  pageShown(pageId: string): void;
}

export type Hydrate = (project: Project) => Promise<Project>;

/** The texts a save answers for each document it saved without its PDF. */
function saveWarnings(answer: unknown): string[] {
  const warnings = (answer as { warnings?: unknown } | null)?.warnings;
  return Array.isArray(warnings) ? warnings.filter((w): w is string => typeof w === 'string') : [];
}

export function createProjectActions({ set, get, services }: SliceContext, hydrateProject: Hydrate): ProjectActions {
  const { core, history, persistence, notify } = services;

  /** Opens a document and reads its outline; `opened` hears of the document as soon as the core has it open. */
  async function readDocument(file: PdfFile, opened: (id: string) => void): Promise<{ pdf: ProjectPdf; names: Map<number, string> }> {
    const id = newUuid();
    const pageCount = await core.openFile({ id, path: file.path });
    opened(id);
    let names = new Map<number, string>();
    try {
      names = outlinePageNames(await core.getPdfOutline({ id }));
    } catch (error) {
      console.warn(`[Outline] Failed to get outline for ${file.name}:`, error);
    }
    const pdf: ProjectPdf = {
      id,
      name: file.name || 'document.pdf',
      pageCount,
      url: documentAddress(id),
      fileSize: 0,
      path: file.path,
      thumbnails: [],
      ingestionStatus: 'processing',
    };
    return { pdf, names };
  }

  // An answer that arrives after another project became current is dropped.
  function pageNamesOf(pdf: ProjectPdf): Map<number, string | undefined> {
    const metadata = get().currentProject?.pageMetadata ?? {};
    return new Map(Array.from({ length: pdf.pageCount }, (_, i) => [i, metadata[pageIdOf(pdf.id, i)]?.name]));
  }

  // Ingestions queue here and run a few at a time: the core reads scanned
  // pages for minutes, and more started at once would only wait there.
  const waitingIngests: Array<() => void> = [];
  const firstPage = new FirstPageGate(() => get().currentPageId);
  const runningIngests = new Set<string>();

  function startWaitingIngests(): void {
    while (runningIngests.size < INGESTS_AT_ONCE && waitingIngests.length > 0) waitingIngests.shift()!();
  }

  /**
   * Reads the document's text into the index; pages then take their first
   * title-like line as name, unless the outline named them or the user
   * renamed them while the text was read. A document removed before its turn
   * is never read.
   */
  function ingestInBackground(projectId: string, pdf: ProjectPdf, outlineNames: ReadonlyMap<number, string>): void {
    const isCurrent = () => {
      const current = get().currentProject;
      return current?.id === projectId && current.pdfs.some((p) => p.id === pdf.id);
    };
    waitingIngests.push(() => {
      if (!isCurrent()) return;
      runningIngests.add(pdf.id);
      const namesAtStart = pageNamesOf(pdf);
      core
        .ingestFile({ id: pdf.id, path: pdf.path })
        .then(
          (result) => {
            if (!isCurrent()) return;
            get().updatePdf(pdf.id, { ingestionStatus: 'completed' });
            const namesNow = pageNamesOf(pdf);
            const keep = (i: number) => outlineNames.has(i) || namesNow.get(i) !== namesAtStart.get(i);
            get().batchRenamePages(pdf.id, namesFromPageTexts(Array.isArray(result?.pages) ? result.pages : [], keep));
          },
          (error) => {
            console.error(`[Ingestion] Failed for ${pdf.name}:`, error);
            if (isCurrent()) get().updatePdf(pdf.id, { ingestionStatus: 'failed' });
          },
        )
        .finally(() => {
          runningIngests.delete(pdf.id);
          startWaitingIngests();
        });
    });
    startWaitingIngests();
  }

  /** A removed document's ingestion is not waited for: the core stops it. */
  function stopIngest(id: string): void {
    if (!runningIngests.has(id)) return;
    core.cancelIngest({ id }).catch((error) => console.warn(`[Ingestion] Could not stop the ingestion of ${id}:`, error));
  }

  let answerFileChoice: ((choice: FileStateChoice) => void) | null = null;

  /** The project's later work held on this machine, when the file lacks it; the one in memory is the latest. */
  async function laterLocalWork(fromFile: Project): Promise<Project | null> {
    const current = get().currentProject;
    const local = current?.id === fromFile.id ? current : await persistence.loadProject(fromFile.id);
    return local && hasWorkBeyond(local, fromFile) ? local : null;
  }

  function askWhichState(path: string, fromFile: Project, local: Project): Promise<FileStateChoice> {
    // A question still open when another file is opened ends the way that loses nothing.
    answerFileChoice?.('local');
    return new Promise((resolve) => {
      answerFileChoice = resolve;
      set({ projectFileChoice: { path, projectName: local.name, fileSavedAt: fromFile.updatedAt, localSavedAt: local.updatedAt } });
    });
  }

  /** The later work stays in the list as a project of its own, its documents still found through the file. */
  function keepAsSeparateProject(local: Project, path: string): void {
    const copy: Project = { ...local, id: newUuid(), name: local.name + UNSAVED_COPY_SUFFIX };
    persistence.queueSave(copy);
    rememberProjectFile(services.storage, copy.id, path);
    set((state) => ({ projects: [summaryOf(copy), ...state.projects.filter((p) => p.id !== copy.id)] }));
    debugLog(`[Store] Kept the later work of ${local.id} as project ${copy.id}`);
  }

  /** Goes on with the later work, which belongs to the file it was opened from. */
  async function keepLocalWork(local: Project, path: string): Promise<void> {
    rememberProjectFile(services.storage, local.id, path);
    if (get().currentProject?.id === local.id) set({ projectFilePath: path, showWelcomeModal: false });
    else await get().loadProject(local.id);
  }

  async function saveTo(alwaysAsk: boolean, failureText: string): Promise<boolean> {
    const project = get().currentProject;
    if (!project) return false;
    set({ isSaving: true });
    let target = alwaysAsk ? null : get().projectFilePath;
    try {
      if (!target) {
        const chosen = await saveDialog({ filters: [PROJECT_FILTER], defaultPath: suggestedFileName(project.name) });
        if (!chosen) {
          set({ isSaving: false });
          return false;
        }
        target = withBvxExtension(chosen);
      }
      const answer = await core.saveProjectBundle({ path: target, data: serializeProjectFile(project) });
      set({ projectFilePath: target, isSaving: false });
      rememberProjectFile(services.storage, project.id, target);
      for (const warning of saveWarnings(answer)) notify.warning(warning);
      return true;
    } catch (error) {
      console.error(failureText, error);
      set({ isSaving: false });
      const cause = causeOf(error);
      notify.error('Failed to save project', { description: target && !cause.includes(target) ? `${target}: ${cause}` : cause });
      return false;
    }
  }

  return {
    async uploadPdfs(files) {
      const start = get().currentProject;
      if (!start || files.length === 0) return;
      set({ isUploadingPdfs: true });
      const added: { pdf: ProjectPdf; names: Map<number, string> }[] = [];
      const known = new Set(start.pdfs.map((pdf) => pdf.path));
      // the page this open will show is drawn while the outline is read and the project takes the document in
      const willOpen = (id: string) => {
        if (added.length === 0 && !get().currentPageId) set({ pageOpening: pageIdOf(id, 0) });
      };
      // Each file is added or refused on its own: one bad file costs only itself.
      for (const file of files) {
        if (known.has(file.path)) {
          notify.info(`${file.name} is already in the project`);
          continue;
        }
        try {
          added.push(await readDocument(file, willOpen));
          known.add(file.path);
        } catch (error) {
          console.error('Upload failed', error);
          notify.error(`Failed to add ${file.name}: ${causeOf(error)}`);
        }
      }
      if (added.length === 0 || get().currentProject?.id !== start.id) {
        set({ isUploadingPdfs: false, pageOpening: null });
        return;
      }
      const opened = get().currentPageId ? null : pageIdOf(added[0].pdf.id, 0);
      const done = { isUploadingPdfs: false, pageOpening: null };
      const extra: Record<string, unknown> = opened ? { ...done, currentPageId: opened } : done;
      get().commitProjectChange(
        null,
        (project) => {
          const pageMetadata: Record<string, PageMetadata> = { ...project.pageMetadata };
          for (const { pdf, names } of added) {
            for (const [index, name] of names) {
              const key = pageIdOf(pdf.id, index);
              pageMetadata[key] = { ...pageMetadata[key], name };
            }
          }
          return { ...project, pdfs: [...project.pdfs, ...added.map((a) => a.pdf)], pageMetadata };
        },
        extra,
      );
      // the page an open makes current is drawn before the documents' text is read
      void (opened ? firstPage.until(opened) : Promise.resolve()).then(() => {
        for (const { pdf, names } of added) ingestInBackground(start.id, pdf, names);
      });
    },

    pageShown(pageId) {
      firstPage.shown(pageId);
    },

    deletePdf(id) {
      const project = get().currentProject;
      if (!project || !project.pdfs.some((pdf) => pdf.id === id)) return;
      stopIngest(id);
      const remaining = project.pdfs.filter((pdf) => pdf.id !== id);
      const current = get().currentPageId;
      const extra = current && isPageOf(current, id) ? { currentPageId: firstListedPageOf(remaining) } : {};
      get().commitProjectChange(
        null,
        (p) => ({
          ...p,
          pdfs: remaining,
          markups: withoutDocumentKeys(p.markups, id),
          pageMetadata: withoutDocumentKeys(p.pageMetadata, id),
        }),
        extra,
      );
      history.forgetPages((pageId) => isPageOf(pageId, id));
    },

    deletePage(pdfId, pageIndex) {
      const pdf = get().currentProject?.pdfs.find((p) => p.id === pdfId);
      if (!pdf || !Number.isInteger(pageIndex) || pageIndex < 0 || !isListed(pdf, pageIndex)) return;
      const hidden: ProjectPdf = { ...pdf, deletedPageIndices: [...(pdf.deletedPageIndices ?? []), pageIndex] };
      const extra = get().currentPageId === pageIdOf(pdfId, pageIndex) ? { currentPageId: firstListedPage(hidden) } : {};
      get().commitProjectChange(null, (p) => ({ ...p, pdfs: p.pdfs.map((d) => (d.id === pdfId ? hidden : d)) }), extra);
      // Its markups stay in the project, out of sight: undo must not change them unseen.
      const gone = pageIdOf(pdfId, pageIndex);
      history.forgetPages((pageId) => pageId === gone);
    },

    async deleteProject(id) {
      await persistence.deleteProject(id);
      const wasCurrent = get().currentProject?.id === id;
      set((state) => ({
        projects: state.projects.filter((p) => p.id !== id),
        ...(wasCurrent ? { currentProject: null, currentPageId: null, projectFilePath: null } : {}),
      }));
      if (wasCurrent) history.clear();
    },

    async openProjectByPath(path) {
      set({ isLoadingProject: true });
      try {
        const text = await core.loadProjectBundle({ path });
        const project = migrateCountMarkups(parseProjectFile(text, (problem) => notify.warning(`${path}: ${problem}`)));
        const local = await laterLocalWork(project);
        if (local) {
          set({ isLoadingProject: false });
          if ((await askWhichState(path, project, local)) === 'local') {
            await keepLocalWork(local, path);
            return;
          }
          keepAsSeparateProject(local, path);
        }
        persistence.queueSave(project);
        history.clear();
        rememberProjectFile(services.storage, project.id, path);
        // The documents are opened first: their page counts are the PDFs' own, not the file's.
        const opened = await hydrateProject(project);
        set({
          currentProject: opened,
          currentPageId: firstPageId(opened),
          projectFilePath: path,
          isLoadingProject: false,
          showWelcomeModal: false,
          sidebarView: 'pages',
        });
        debugLog(`[Store] Opened project file ${path}`);
      } catch (error) {
        console.error('Open project by path failed', error);
        set({ isLoadingProject: false });
        notify.error(`Failed to open project: ${causeOf(error)}`);
      }
    },

    chooseProjectFileState(choice) {
      const answer = answerFileChoice;
      answerFileChoice = null;
      set({ projectFileChoice: null });
      answer?.(choice);
    },

    async openProjectFile() {
      try {
        const chosen = await openDialog({ multiple: false, filters: [PROJECT_FILTER] });
        if (typeof chosen === 'string') await get().openProjectByPath(chosen);
      } catch (error) {
        console.error('Open file failed', error);
        set({ isLoadingProject: false });
        notify.error(`Failed to open project: ${causeOf(error)}`);
      }
    },

    saveProjectToFile: () => saveTo(false, 'Save to file failed'),
    saveProjectAs: () => saveTo(true, 'Save As failed'),
  };
}
