// What the local project store needs of the file system, every path
// relative to the per-user application data folder.
import type { FileSystem } from '../platform/fs';

export interface ProjectFileSystem {
  exists(path: string): Promise<boolean>;
  /** Creates missing parents too. */
  mkdir(path: string): Promise<void>;
  readTextFile(path: string): Promise<string>;
  /** Creates or replaces the file. */
  writeTextFile(path: string, text: string): Promise<void>;
  remove(path: string): Promise<void>;
  /** Replaces `to` when it exists, in one step. */
  rename(from: string, to: string): Promise<void>;
  /** Names of the files in a folder. */
  listFiles(path: string): Promise<string[]>;
}

/** The shell's file-system service, rooted at the application data folder. */
export function appDataFileSystem(fs: FileSystem): ProjectFileSystem {
  const options = { baseDir: 'AppData' as const };
  return {
    exists: (path) => fs.exists(path, options),
    mkdir: (path) => fs.mkdir(path, { ...options, recursive: true }),
    readTextFile: (path) => fs.readTextFile(path, options),
    writeTextFile: (path, text) => fs.writeTextFile(path, text, options),
    remove: (path) => fs.remove(path, options),
    rename: (from, to) => fs.rename(from, to, { oldPathBaseDir: 'AppData', newPathBaseDir: 'AppData' }),
    listFiles: async (path) => (await fs.readDir(path, options)).filter((e) => e.isFile).map((e) => e.name),
  };
}
