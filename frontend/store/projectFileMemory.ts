// Which project file each stored project was last opened from or saved to.
// PDFs unpacked from an archive live only while the program runs, so a
// project reopened from the local store later takes them from that file again.
import type { KeyValueStorage } from '../project/migrationService';

const KEY = 'brevantile:project-files';
const MAX_ENTRIES = 200;

function readAll(storage: KeyValueStorage | null): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, string>) : {};
  } catch {
    // a damaged entry only costs the recovery of unpacked PDFs
    return {};
  }
}

export function rememberProjectFile(storage: KeyValueStorage | null, projectId: string, path: string): void {
  const all = readAll(storage);
  delete all[projectId];
  const kept = Object.entries(all).slice(-(MAX_ENTRIES - 1));
  try {
    storage?.setItem(KEY, JSON.stringify(Object.fromEntries([...kept, [projectId, path]])));
  } catch (error) {
    console.warn('[Store] Could not remember the project file:', error);
  }
}

export function rememberedProjectFile(storage: KeyValueStorage | null, projectId: string): string | null {
  const path = readAll(storage)[projectId];
  return typeof path === 'string' && path !== '' ? path : null;
}
