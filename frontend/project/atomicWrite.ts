import type { ProjectFileSystem } from './projectFileSystem';

/**
 * Replaces a file through "<path>.tmp", keeping the previous version as
 * "<path>.bak". The backup is a copy and the new file is renamed over the
 * old one in one step, so the path holds a complete file at every moment.
 */
export async function saveAtomic(fs: ProjectFileSystem, path: string, text: string): Promise<void> {
  const tmp = path + '.tmp';
  await fs.writeTextFile(tmp, text);
  if (await fs.exists(path)) await fs.writeTextFile(path + '.bak', await fs.readTextFile(path));
  await fs.rename(tmp, path);
}
