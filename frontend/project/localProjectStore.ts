// The per-user store of every project worked on: each change is queued and
// written a second after editing stops, or a second after the oldest change
// not yet written while editing goes on. A project is a base file plus the
// change files written after it, folded into a new base in the background.
import { fs as appFs } from '../platform/fs';
import { toast } from '../platform/notices';
import { causeOf } from '../platform/texts';
import { saveAtomic } from './atomicWrite';
import { isStorableProjectId } from './ids';
import { browserStorage, MigrationService, type KeyValueStorage } from './migrationService';
import { appDataFileSystem, type ProjectFileSystem } from './projectFileSystem';
import { summaryOf, type Project, type ProjectSummary } from './projectTypes';
import {
  applyRecord,
  baseText,
  changeFileName,
  diffProjects,
  newEpoch,
  parseChangeFileName,
  parseRecord,
  splitBase,
  withStorableMarkups,
  type LogPosition,
} from './storeLog';
import { INDEX_FILE, PROJECTS_DIR, parseIndex, projectFile, projectFromValue, storedProjectId } from './storedProject';

export const DEBOUNCE_MS = 1000;
/** The longest a queued change waits while changes keep coming. */
export const MAX_WAIT_MS = 1000;
/** A project's change files are folded into its base past either bound. */
const COMPACT_AFTER_CHANGES = 64;
const COMPACT_AFTER_BYTES = 1 << 20;
const AUTOSAVE_NOTICE = 'autosave-failed';

/** What is on disk for a project this window has read or written. */
interface WrittenState {
  project: Project;
  at: LogPosition;
  baseBytes: number;
  changeBytes: number;
  changes: number;
}

interface StoredRead {
  project: Project;
  /** Null when the next write must start a new base (an earlier version's file, a broken chain). */
  written: WrittenState | null;
}

export interface LocalProjectStoreOptions {
  storage?: KeyValueStorage | null;
}

let instance: LocalProjectStore | null = null;

export class LocalProjectStore {
  private readonly pendingSaves = new Map<string, Project>();
  private readonly written = new Map<string, WrittenState>();
  private readonly compactions = new Map<string, Promise<void>>();
  private readonly deleted = new Set<string>();
  /** Projects whose file and backup could not be read, with the reason. */
  private readonly damaged = new Map<string, string>();
  private oldestQueuedAt: number | null = null;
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

  /** The project's base file (or its backup when that is lost or broken) with its change files. */
  private async readStoredProject(id: string): Promise<Project> {
    const read = await this.readStored(id);
    if (read.written) this.written.set(id, read.written);
    else this.written.delete(id);
    return read.project;
  }

  private async readStored(id: string): Promise<StoredRead> {
    const file = projectFile(id);
    let base: Awaited<ReturnType<LocalProjectStore['readBase']>>;
    try {
      base = await this.readBase(file, id);
    } catch (mainError) {
      try {
        base = await this.readBase(file + '.bak', id);
        console.warn(`[Persistence] Loaded project ${id} from its backup:`, mainError);
      } catch (backupError) {
        throw new DamagedProjectError(file, mainError, backupError);
      }
    }
    if (!base.at) return { project: withStorableMarkups(base.project), written: null };
    return this.replayChanges(id, base.project, base.at, base.bytes);
  }

  private async readBase(path: string, id: string) {
    const text = await this.fs.readTextFile(path);
    const { value, at } = splitBase(JSON.parse(text));
    const project = projectFromValue(value);
    if (project.id !== id) throw new Error(`${path} holds the project ${JSON.stringify(project.id)}`);
    return { project, at, bytes: text.length };
  }

  /** Applies the change files that follow the base without a gap. */
  private async replayChanges(id: string, base: Project, from: LogPosition, baseBytes: number): Promise<StoredRead> {
    const later = (await this.changeFilesOf(id)).filter((c) => c.epoch === from.epoch && c.seq > from.seq);
    const bySeq = new Map(later.map((c) => [c.seq, c.name]));
    let project = base;
    const state: WrittenState = { project, at: from, baseBytes, changeBytes: 0, changes: 0 };
    for (let seq = from.seq + 1; bySeq.has(seq); seq++) {
      try {
        const text = await this.fs.readTextFile(`${PROJECTS_DIR}/${bySeq.get(seq)}`);
        project = applyRecord(project, parseRecord(text));
        state.changeBytes += text.length;
      } catch (error) {
        console.warn(`[Persistence] Stopped reading the changes of project ${id} at ${seq}:`, error);
        break;
      }
      state.at = { epoch: from.epoch, seq };
      state.changes++;
    }
    project = withStorableMarkups(project);
    state.project = project;
    // Change files past a gap would follow the next one written: start afresh.
    const chainIsWhole = later.every((c) => c.seq <= state.at.seq);
    return { project, written: chainIsWhole ? state : null };
  }

  private async changeFilesOf(id: string): Promise<({ name: string } & LogPosition)[]> {
    const names = await this.fs.listFiles(PROJECTS_DIR);
    const files: ({ name: string } & LogPosition)[] = [];
    for (const name of names) {
      const parsed = parseChangeFileName(name);
      if (parsed && parsed.id === id) files.push({ name, epoch: parsed.epoch, seq: parsed.seq });
    }
    return files;
  }

  queueSave(project: Project): void {
    // One project that cannot name its file must not hold up the others.
    if (!isStorableProjectId(project.id)) {
      console.error(`[Persistence] Refused to save a project with the id ${JSON.stringify(project.id)}`);
      return;
    }
    this.deleted.delete(project.id);
    this.pendingSaves.set(project.id, project);
    this.oldestQueuedAt ??= Date.now();
    if (this.isSaving) this.queuedDuringPass = true;
    this.restartTimer();
  }

  private restartTimer(): void {
    this.cancelTimer();
    const untilMaxWait = (this.oldestQueuedAt ?? Date.now()) + MAX_WAIT_MS - Date.now();
    this.debounceTimer = setTimeout(
      () => {
        this.debounceTimer = null;
        void this.persist();
      },
      Math.max(0, Math.min(DEBOUNCE_MS, untilMaxWait)),
    );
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
    this.oldestQueuedAt = null;
    this.runningPass = this.withFileQueue(() => this.writePending())
      .then(
        () => toast.dismiss(AUTOSAVE_NOTICE),
        (error) => {
          console.error('[Persistence] Failed to persist projects:', error);
          // Unsaved work must not go unnoticed; the next change tries again.
          toast.error('Autosave failed', { id: AUTOSAVE_NOTICE, description: causeOf(error), duration: Infinity });
        },
      )
      .finally(() => {
        this.isSaving = false;
        this.runningPass = null;
        if (this.pendingSaves.size > 0) this.oldestQueuedAt ??= Date.now();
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
      await this.writeProject(id, project);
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

  /** A change file of what changed since the last write, or a new base when there is none to follow. */
  private async writeProject(id: string, project: Project): Promise<void> {
    const state = this.written.get(id);
    if (!state) {
      const at = { epoch: newEpoch(), seq: 0 };
      const text = baseText(project, at);
      await this.writeBase(id, text);
      this.written.set(id, { project, at, baseBytes: text.length, changeBytes: 0, changes: 0 });
      await this.removeChangesBefore(id, at);
      return;
    }
    const at = { epoch: state.at.epoch, seq: state.at.seq + 1 };
    const record = diffProjects(state.project, project, at);
    if (!record) {
      state.project = project;
      return;
    }
    const text = JSON.stringify(record);
    await this.fs.writeTextFile(`${PROJECTS_DIR}/${changeFileName(id, at)}`, text);
    Object.assign(state, { project, at, changeBytes: state.changeBytes + text.length, changes: state.changes + 1 });
    if (state.changes >= COMPACT_AFTER_CHANGES || state.changeBytes >= Math.max(COMPACT_AFTER_BYTES, state.baseBytes)) {
      this.startCompaction(id);
    }
  }

  /**
   * The new base replaces the old one, which becomes the backup. Until the
   * old change files are removed, either file with them reads as the project.
   */
  private async writeBase(id: string, text: string): Promise<void> {
    const file = projectFile(id);
    await this.fs.writeTextFile(file + '.tmp', text);
    if (await this.fs.exists(file)) await this.fs.rename(file, file + '.bak');
    await this.fs.rename(file + '.tmp', file);
  }

  /** Removes change files that the base at `at` holds, and those of earlier bases. */
  private async removeChangesBefore(id: string, at: LogPosition): Promise<void> {
    // Left-over change files are never read again; removing them only tidies.
    try {
      for (const change of await this.changeFilesOf(id)) {
        if (change.epoch !== at.epoch || change.seq <= at.seq) await this.fs.remove(`${PROJECTS_DIR}/${change.name}`);
      }
    } catch (error) {
      console.warn(`[Persistence] Could not remove the old change files of project ${id}:`, error);
    }
  }

  /** Folds the change files into a new base beside the passes, which keep writing change files. */
  private startCompaction(id: string): void {
    if (this.compactions.has(id)) return;
    const state = this.written.get(id)!;
    const { project, at, changeBytes, changes } = state;
    const run = (async () => {
      const text = baseText(project, at);
      if (this.deleted.has(id)) return;
      await this.writeBase(id, text);
      Object.assign(state, {
        baseBytes: text.length,
        changeBytes: state.changeBytes - changeBytes,
        changes: state.changes - changes,
      });
      await this.removeChangesBefore(id, at);
    })()
      .catch((error) => console.error(`[Persistence] Failed to compact project ${id}:`, error))
      .finally(() => this.compactions.delete(id));
    this.compactions.set(id, run);
  }

  /** Writes what is pending now instead of after the delay; for closing windows. */
  async flush(): Promise<void> {
    this.cancelTimer();
    if (this.runningPass) await this.runningPass;
    this.cancelTimer();
    await this.persist();
    await Promise.all(this.compactions.values());
  }

  async loadAll(): Promise<ProjectSummary[]> {
    try {
      await this.init();
      const listed = await Promise.all((this.indexCache ?? []).map((entry) => this.markedIfDamaged(entry)));
      return listed.sort((a, b) => compareText(b.updatedAt, a.updatedAt));
    } catch (error) {
      console.error('[Persistence] Failed to load projects index:', error);
      return [];
    }
  }

  /** An entry whose files are gone is marked at once; one that failed to load, with the reason it failed. */
  private async markedIfDamaged(entry: ProjectSummary): Promise<ProjectSummary> {
    if (!this.damaged.has(entry.id) && !this.pendingSaves.has(entry.id) && !this.written.has(entry.id)) {
      const file = projectFile(entry.id);
      if (!(await this.fs.exists(file)) && !(await this.fs.exists(file + '.bak'))) {
        this.damaged.set(entry.id, `${file} and its backup are missing`);
      }
    }
    const damaged = this.damaged.get(entry.id);
    return damaged === undefined ? { ...entry } : { ...entry, damaged };
  }

  /** The stored project, from its backup when the file itself is lost. */
  async loadProject(id: string): Promise<Project | null> {
    try {
      await this.init();
      // A change not yet written is newer than the file.
      const project = this.pendingSaves.get(id) ?? (await this.readStoredProject(id));
      this.damaged.delete(id);
      return project;
    } catch (error) {
      console.error(`[Persistence] Failed to load project ${id}:`, error);
      if (error instanceof DamagedProjectError) this.damaged.set(id, error.message);
      return null;
    }
  }

  async deleteProject(id: string): Promise<void> {
    this.pendingSaves.delete(id);
    this.deleted.add(id);
    this.written.delete(id);
    try {
      await this.init();
      const file = projectFile(id);
      await this.compactions.get(id);
      await this.withFileQueue(async () => {
        for (const path of [file, file + '.tmp', file + '.bak']) {
          if (await this.fs.exists(path)) await this.fs.remove(path);
        }
        for (const change of await this.changeFilesOf(id)) await this.fs.remove(`${PROJECTS_DIR}/${change.name}`);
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

/** Neither the project's file nor its backup could be read. */
export class DamagedProjectError extends Error {
  constructor(
    readonly file: string,
    readonly cause: unknown,
    readonly backupCause: unknown,
  ) {
    super(`${file} and its backup cannot be read: ${causeOf(cause)}`);
  }
}

function compareText(a: string | undefined, b: string | undefined): number {
  const x = a ?? '';
  const y = b ?? '';
  return x < y ? -1 : x > y ? 1 : 0;
}
