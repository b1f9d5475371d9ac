// Typed wrappers over the shell's file-system service. Paths are absolute,
// or relative to `baseDir` when one is given; the shell refuses anything
// outside its allowed roots.
import { invoke } from './ipc';

export type BaseDir = 'AppData' | 'Document' | 'Download' | 'Desktop' | 'Temp';

export interface FsOptions {
  baseDir?: BaseDir;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileSystem {
  exists(path: string, options?: FsOptions): Promise<boolean>;
  mkdir(path: string, options?: FsOptions & { recursive?: boolean }): Promise<void>;
  readTextFile(path: string, options?: FsOptions): Promise<string>;
  readFile(path: string, options?: FsOptions): Promise<Uint8Array>;
  writeTextFile(path: string, contents: string, options?: FsOptions): Promise<void>;
  writeFile(path: string, contents: Uint8Array, options?: FsOptions): Promise<void>;
  remove(path: string, options?: FsOptions & { recursive?: boolean }): Promise<void>;
  rename(from: string, to: string, options?: { oldPathBaseDir?: BaseDir; newPathBaseDir?: BaseDir }): Promise<void>;
  readDir(path: string, options?: FsOptions): Promise<DirEntry[]>;
  appDataDir(): Promise<string>;
}

// Bytes travel as Base64 text: the channel carries JSON.
export function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

export const fs: FileSystem = {
  exists: (path, options = {}) => invoke<boolean>('plugin:fs|exists', { path, options }),
  mkdir: async (path, options = {}) => {
    await invoke('plugin:fs|mkdir', { path, options });
  },
  readTextFile: (path, options = {}) => invoke<string>('plugin:fs|read_text_file', { path, options }),
  readFile: async (path, options = {}) => fromBase64(await invoke<string>('plugin:fs|read_file', { path, options })),
  writeTextFile: async (path, contents, options = {}) => {
    await invoke('plugin:fs|write_text_file', { path, contents, options });
  },
  writeFile: async (path, contents, options = {}) => {
    await invoke('plugin:fs|write_file', { path, contents: toBase64(contents), options });
  },
  remove: async (path, options = {}) => {
    await invoke('plugin:fs|remove', { path, options });
  },
  rename: async (from, to, options = {}) => {
    await invoke('plugin:fs|rename', { oldPath: from, newPath: to, options });
  },
  readDir: (path, options = {}) => invoke<DirEntry[]>('plugin:fs|read_dir', { path, options }),
  appDataDir: () => invoke<string>('plugin:path|resolve_directory', { directory: 'AppData' }),
};
