// One-time move of the projects that earlier versions kept in the web
// view's local storage into the project store's files.
import { saveAtomic } from './atomicWrite';
import type { ProjectFileSystem } from './projectFileSystem';
import { summaryOf, type ProjectSummary } from './projectTypes';
import { isStorableProjectId } from './ids';
import { INDEX_FILE, parseIndex, projectFile, projectFromValue } from './storedProject';

export const LEGACY_KEY = 'brevantile_projects';
export const MIGRATION_COMPLETE_KEY = 'brevantile_migration_v2_complete';

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The web view's local storage, or null where there is none. */
export function browserStorage(): KeyValueStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export class MigrationService {
  /** Whether a migration ran and succeeded. */
  static async runIfNeeded(fs: ProjectFileSystem, storage: KeyValueStorage | null): Promise<boolean> {
    if (!storage) return false;
    try {
      if (storage.getItem(MIGRATION_COMPLETE_KEY) !== null) return false;
      const legacy = storage.getItem(LEGACY_KEY);
      if (legacy === null) {
        storage.setItem(MIGRATION_COMPLETE_KEY, 'true');
        return false;
      }
      if (!(await MigrationService.migrateLocalStorageToFileSystem(fs, legacy))) return false;
      storage.removeItem(LEGACY_KEY);
      storage.setItem(MIGRATION_COMPLETE_KEY, 'true');
      return true;
    } catch (error) {
      console.error('[MigrationService] Migration failed:', error);
      return false;
    }
  }

  /**
   * Writes every legacy project that has no file yet and merges it into
   * the index; projects already in the store are left as they are.
   */
  static async migrateLocalStorageToFileSystem(fs: ProjectFileSystem, text: string): Promise<boolean> {
    try {
      const legacy: unknown = JSON.parse(text);
      if (typeof legacy !== 'object' || legacy === null || Array.isArray(legacy)) {
        throw new Error('the legacy projects are not an object');
      }
      const indexExists = await fs.exists(INDEX_FILE);
      const index: ProjectSummary[] = indexExists ? parseIndex(await fs.readTextFile(INDEX_FILE)) : [];
      let indexChanged = !indexExists;
      for (const [key, value] of Object.entries(legacy)) {
        const stored = projectFromValue(value);
        const id = isStorableProjectId(key) ? key : stored.id;
        const project = { ...stored, id };
        const file = projectFile(id);
        if (!(await fs.exists(file))) await fs.writeTextFile(file, JSON.stringify(project, null, 2));
        if (!index.some((entry) => entry.id === id)) {
          index.push(summaryOf(project));
          indexChanged = true;
        }
      }
      if (indexChanged) {
        const indexText = JSON.stringify(index, null, 2);
        await (indexExists ? saveAtomic(fs, INDEX_FILE, indexText) : fs.writeTextFile(INDEX_FILE, indexText));
      }
      return true;
    } catch (error) {
      console.error('[MigrationService] Migration failed:', error);
      return false;
    }
  }
}
