// The per-user store of every project worked on: each change is queued and
// written a second after editing stops, one file per project plus an index.
import { fs as appFs } from '../platform/fs';
import { saveAtomic } from './atomicWrite';
import { isStorableProjectId } from './ids';
import { browserStorage, MigrationService, type KeyValueStorage } from './migrationService';
import { appDataFileSystem, type ProjectFileSystem } from './projectFileSystem';
import { summaryOf, type Project, type ProjectSummary } from './projectTypes';
import { INDEX_FILE, PROJECTS_DIR, parseIndex, projectFile, projectFromValue, storedProjectId } from './storedProject';

export const DEBOUNCE_MS = 1000;

export interface LocalProjectStoreOptions {
  storage?: KeyValueStorage | null;
}

let instance: LocalProjectStore | null = null;

export class LocalProjectStore {
  private readonly pendingSaves = new Map<string, Project>();
  private debounceTimer: ReturnType<typeof setTimeout> | null = null;
  private isSaving = false;
  private queuedDuringPass = false;
  private runningPass: Promise<void> | null = null;
  private isInitialized = false;
  private initRun: Promise<void> | null = null;
  private indexCache: ProjectSummary[] | null = null;
  // File changes (write passes, deletions) run one after another.
  private fileQueue: Promise<unknown> = Promise.resolve();
  private readonly storage: KeyValueStorage | null;

  constructor(
    private readonly fs: ProjectFileSystem,
    options: LocalProjectStoreOptions = {},
  ) {
    this.storage = options.storage === undefined ? browserStorage() : options.storage;
  }

  static getInstance(): LocalProjectStore {
    instance ??= new LocalProjectStore(appDataFileSystem(appFs));
    return instance;
  }

  init(): Promise<void> {
    if (this.isInitialized) return Promise.resolve();
    this.initRun ??= this.initialise().finally(() => {
      this.initRun = null;
    });
    return this.initRun;
  }

  private async initialise(): Promise<void> {
    try {
      if (!(await this.fs.exists(PROJECTS_DIR))) await this.fs.mkdir(PROJECTS_DIR);
      await MigrationService.runIfNeeded(this.fs, this.storage);
      this.indexCache = await this.readIndex();
      this.isInitialized = true;
    } catch (error) {
      console.error('[Persistence] Initialization failed:', error);
    }
  }

  /**
   * The index as written, with an entry added for every readable project
   * file it lacks: project files are written before the index, so a pass
   * that stopped in between leaves projects the index does not name.
   */
  private async readIndex(): Promise<ProjectSummary[]> {
    const index = await this.readIndexFile();
    return [...index, ...(await this.summariesMissingFrom(index))];
  }

  private async readIndexFile(): Promise<ProjectSummary[]> {
    // A lost index is recovered like a broken one.
    if (!(await this.fs.exists(INDEX_FILE))) return [];
    try {
      return parseIndex(await this.fs.readTextFile(INDEX_FILE));
    } catch (error) {
      console.error('[Persistence] Failed to parse index file natively, resetting cache:', error);
      return [];
    }
  }

  /** Summaries of the stored projects the index does not name, oldest first. */
  private async summariesMissingFrom(index: ProjectSummary[]): Promise<ProjectSummary[]> {
    let names: string[];
    try {
      names = await this.fs.listFiles(PROJECTS_DIR);
    } catch (error) {
      console.error('[Persistence] Failed to list the project files:', error);
      return [];
    }
    const known = new Set(index.map((entry) => entry.id));
    const missing = new Set(names.map(storedProjectId).filter((id): id is string => id !== null && !known.has(id)));
    const summaries: ProjectSummary[] = [];
    for (const id of missing) {
      try {
        summaries.push(summaryOf(await this.readStoredProject(id)));
      } catch (error) {
        console.warn(`[Persistence] Skipped unreadable project ${id}:`, error);
      }
    }
    return summaries.sort((a, b) => compareText(a.createdAt, b.createdAt));
  }

  /** The project's file, or its backup when the file itself is lost or broken. */
  private async readStoredProject(id: string): Promise<Project> {
    const file = projectFile(id);
    try {
      return await this.readProject(file, id);
    } catch (mainError) {
      try {
        const project = await this.readProject(file + '.bak', id);
        console.warn(`[Persistence] Loaded project ${id} from its backup:`, mainError);
        return project;
      } catch {
        throw mainError;
      }
    }
  }

  private async readProject(path: string, id: string): Promise<Project> {
    const project = projectFromValue(JSON.parse(await this.fs.readTextFile(path)));
    if (project.id !== id) throw new Error(`${path} holds the project ${JSON.stringify(project.id)}`);
    return project;
  }

  queueSave(project: Project): void {
    // One project that cannot name its file must not hold up the others.
    if (!isStorableProjectId(project.id)) {
      console.error(`[Persistence] Refused to save a project with the id ${JSON.stringify(project.id)}`);
      return;
    }
    this.pendingSaves.set(project.id, project);
    if (this.isSaving) this.queuedDuringPass = true;
    this.restartTimer();
  }

  private restartTimer(): void {
    this.cancelTimer();
    this.debounceTimer = setTimeout(() => {
      this.debounceTimer = null;
      void this.persist();
    }, DEBOUNCE_MS);
  }

  private cancelTimer(): void {
    if (this.debounceTimer !== null) clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
  }

  private withFileQueue<T>(work: () => Promise<T>): Promise<T> {
    const run = this.fileQueue.then(work, work);
    this.fileQueue = run.catch(() => undefined);
    return run;
  }

  /** One write pass over every pending project, then the index once. */
  persist(): Promise<void> {
    if (this.pendingSaves.size === 0 || this.isSaving) return Promise.resolve();
    this.isSaving = true;
    this.queuedDuringPass = false;
    this.runningPass = this.withFileQueue(() => this.writePending())
      .catch((error) => console.error('[Persistence] Failed to persist projects:', error))
      .finally(() => {
        this.isSaving = false;
        this.runningPass = null;
        if (this.queuedDuringPass && this.pendingSaves.size > 0) this.restartTimer();
      });
    return this.runningPass;
  }

  private async writePending(): Promise<void> {
    await this.init();
    // Without the index read back, writing one would drop its entries.
    if (!this.isInitialized) throw new Error('the project store could not be initialised');
    const index = [...(this.indexCache ?? [])];
    const written = new Map<string, Project>();
    for (const [id, project] of [...this.pendingSaves]) {
      // Deleted since it was queued: it must not be written back.
      if (!this.pendingSaves.has(id)) continue;
      await this.saveAtomic(projectFile(id), JSON.stringify(project));
      written.set(id, project);
      const summary = summaryOf(project);
      const at = index.findIndex((entry) => entry.id === id);
      if (at >= 0) index[at] = summary;
      else index.push(summary);
    }
    const live = index.filter((entry) => !written.has(entry.id) || this.pendingSaves.has(entry.id));
    this.indexCache = live;
    await this.saveAtomic(INDEX_FILE, JSON.stringify(live));
    for (const [id, project] of written) {
      if (this.pendingSaves.get(id) === project) this.pendingSaves.delete(id);
    }
  }

  saveAtomic(path: string, text: string): Promise<void> {
    return saveAtomic(this.fs, path, text);
  }

  /** Writes what is pending now instead of after the delay; for closing windows. */
  async flush(): Promise<void> {
    this.cancelTimer();
    if (this.runningPass) await this.runningPass;
    this.cancelTimer();
    await this.persist();
  }

  async loadAll(): Promise<ProjectSummary[]> {
    try {
      await this.init();
      return [...(this.indexCache ?? [])].sort((a, b) => compareText(b.updatedAt, a.updatedAt));
    } catch (error) {
      console.error('[Persistence] Failed to load projects index:', error);
      return [];
    }
  }

  /** The stored project, from its backup when the file itself is lost. */
  async loadProject(id: string): Promise<Project | null> {
    try {
      await this.init();
      // A change not yet written is newer than the file.
      return this.pendingSaves.get(id) ?? (await this.readStoredProject(id));
    } catch (error) {
      console.error(`[Persistence] Failed to load project ${id}:`, error);
      return null;
    }
  }

  async deleteProject(id: string): Promise<void> {
    this.pendingSaves.delete(id);
    try {
      await this.init();
      const file = projectFile(id);
      await this.withFileQueue(async () => {
        for (const path of [file, file + '.tmp', file + '.bak']) {
          if (await this.fs.exists(path)) await this.fs.remove(path);
        }
        if (this.indexCache) {
          this.indexCache = this.indexCache.filter((entry) => entry.id !== id);
          await this.fs.writeTextFile(INDEX_FILE, JSON.stringify(this.indexCache));
        }
      });
    } catch (error) {
      console.error('[Persistence] Failed to delete project:', error);
      // The caller tells the user; a failed delete must not read as done.
      throw error;
    }
  }
}

function compareText(a: string | undefined, b: string | undefined): number {
  const x = a ?? '';
  const y = b ?? '';
  return x < y ? -1 : x > y ? 1 : 0;
}
