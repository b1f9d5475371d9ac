// An in-memory file system for the store's tests: files by path, folders
// implied, and a hook that makes chosen operations fail.
import type { ProjectFileSystem } from './projectFileSystem';

export type FsOperation = 'exists' | 'mkdir' | 'readTextFile' | 'writeTextFile' | 'remove' | 'rename' | 'listFiles';

export interface FsCall {
  op: FsOperation;
  path: string;
  to?: string;
  /** The length of the text a write was given. */
  size?: number;
}

export class MemoryFileSystem implements ProjectFileSystem {
  readonly files = new Map<string, string>();
  readonly dirs = new Set<string>();
  readonly calls: FsCall[] = [];
  /** Return an Error to make that call fail. */
  failWhen: (call: FsCall) => Error | undefined = () => undefined;
  private stopAt: number | null = null;

  /**
   * The process stops in the n-th call from now (0 is the next): a write
   * under way leaves half of its text, and that call and every later one fail.
   */
  stopAtCall(n: number): void {
    this.stopAt = this.calls.length + n;
  }

  /** Whether the process stopped before its work was done. */
  get stopped(): boolean {
    return this.stopAt !== null && this.calls.length > this.stopAt;
  }

  /** The same files as a program started afresh finds them. */
  restarted(): MemoryFileSystem {
    const next = new MemoryFileSystem();
    for (const [path, text] of this.files) next.files.set(path, text);
    for (const dir of this.dirs) next.dirs.add(dir);
    return next;
  }

  private record(call: FsCall): void {
    this.calls.push(call);
    if (this.stopped) throw new Error('the process stopped');
    const error = this.failWhen(call);
    if (error) throw error;
  }

  private parentExists(path: string): boolean {
    const slash = path.lastIndexOf('/');
    return slash < 0 || this.dirs.has(path.slice(0, slash));
  }

  async exists(path: string): Promise<boolean> {
    this.record({ op: 'exists', path });
    return this.files.has(path) || this.dirs.has(path);
  }

  async mkdir(path: string): Promise<void> {
    this.record({ op: 'mkdir', path });
    const parts = path.split('/');
    for (let i = 1; i <= parts.length; i++) this.dirs.add(parts.slice(0, i).join('/'));
  }

  async readTextFile(path: string): Promise<string> {
    this.record({ op: 'readTextFile', path });
    const text = this.files.get(path);
    if (text === undefined) throw new Error(`No such file: ${path}`);
    return text;
  }

  async writeTextFile(path: string, text: string): Promise<void> {
    if (this.stopAt === this.calls.length && this.parentExists(path)) {
      this.files.set(path, text.slice(0, Math.floor(text.length / 2)));
    }
    this.record({ op: 'writeTextFile', path, size: text.length });
    if (!this.parentExists(path)) throw new Error(`No such folder for: ${path}`);
    this.files.set(path, text);
  }

  async remove(path: string): Promise<void> {
    this.record({ op: 'remove', path });
    if (!this.files.delete(path)) throw new Error(`No such file: ${path}`);
  }

  async rename(from: string, to: string): Promise<void> {
    this.record({ op: 'rename', path: from, to });
    const text = this.files.get(from);
    if (text === undefined) throw new Error(`No such file: ${from}`);
    this.files.delete(from);
    this.files.set(to, text);
  }

  async listFiles(path: string): Promise<string[]> {
    this.record({ op: 'listFiles', path });
    const prefix = path + '/';
    return [...this.files.keys()].filter((p) => p.startsWith(prefix) && !p.slice(prefix.length).includes('/')).map((p) => p.slice(prefix.length));
  }

  /** Characters written since call `from`. */
  bytesWrittenSince(from: number): number {
    return this.calls.slice(from).reduce((sum, c) => sum + (c.size ?? 0), 0);
  }

  writes(path: string): number {
    return this.calls.filter((c) => c.op === 'writeTextFile' && c.path === path).length;
  }
}
