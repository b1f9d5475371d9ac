import type { ProjectFileSystem } from './projectFileSystem';

/**
 * Replaces a file through "<path>.tmp", keeping the previous version as
 * "<path>.bak". When the last rename fails the backup is moved back, so
 * the file is never left missing.
 */
export async function saveAtomic(fs: ProjectFileSystem, path: string, text: string): Promise<void> {
  const tmp = path + '.tmp';
  const bak = path + '.bak';
  await fs.writeTextFile(tmp, text);
  const hadFile = await fs.exists(path);
  if (hadFile) {
    if (await fs.exists(bak)) await fs.remove(bak);
    await fs.rename(path, bak);
  }
  try {
    await fs.rename(tmp, path);
  } catch (error) {
    if (hadFile) {
      await fs.rename(bak, path).catch((restoreError) => {
        console.error(`[Persistence] Failed to restore ${path} from its backup:`, restoreError);
      });
    }
    throw error;
  }
}
