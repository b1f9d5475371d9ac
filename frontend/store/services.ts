// What the application store reaches outside itself; tests hand in doubles.
import { coreChannel, type CoreChannel } from '../platform/coreCommands';
import { toast } from '../platform/notices';
import { LocalProjectStore } from '../project/localProjectStore';
import { browserStorage, type KeyValueStorage } from '../project/migrationService';
import type { Project, ProjectSummary } from '../project/projectTypes';
import { markupDirtyTracker, markupIndexSync, type MarkupDirtyTracker, type MarkupIndexSync } from './markupIndexSync';
import { UndoHistory } from './undoHistory';

export interface ProjectPersistence {
  queueSave(project: Project): void;
  loadAll(): Promise<ProjectSummary[]>;
  loadProject(id: string): Promise<Project | null>;
  deleteProject(id: string): Promise<void>;
}

export interface NoticeDetails {
  description?: string;
  action?: { label: string; onClick: () => void };
}

export interface Notifier {
  info(title: string): void;
  warning(title: string): void;
  error(title: string, details?: NoticeDetails): void;
}

/** Warnings name what a save left out; they stay long enough to be read. */
const WARNING_MS = 10000;

export interface StoreServices {
  /** The core's commands. */
  core: CoreChannel;
  history: UndoHistory;
  persistence: ProjectPersistence;
  sync: MarkupIndexSync;
  dirty: MarkupDirtyTracker;
  notify: Notifier;
  /** Where the preferences live; null keeps them in memory only. */
  storage: KeyValueStorage | null;
}

export function defaultServices(): StoreServices {
  return {
    core: coreChannel,
    history: new UndoHistory(),
    // Resolved on use, so that loading the store touches no file.
    persistence: {
      queueSave: (project) => LocalProjectStore.getInstance().queueSave(project),
      loadAll: () => LocalProjectStore.getInstance().loadAll(),
      loadProject: (id) => LocalProjectStore.getInstance().loadProject(id),
      deleteProject: (id) => LocalProjectStore.getInstance().deleteProject(id),
    },
    sync: markupIndexSync,
    dirty: markupDirtyTracker,
    notify: {
      info: (title) => toast.info(title),
      warning: (title) => toast.warning(title, { duration: WARNING_MS }),
      // What a user can act on stays until it is dismissed.
      error: (title, details) => toast.error(title, details ? { ...details, duration: Infinity } : undefined),
    },
    storage: browserStorage(),
  };
}
