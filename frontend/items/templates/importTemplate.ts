// Importing a single-template file: chosen in the open dialog, read, checked
// and added as a user template.
import { fs } from '../../platform/fs';
import { openDialog } from '../../platform/platform';
import type { ItemTemplate } from '../../model/templateRecords';
import { readTemplateFile } from '../../model/templateRecords';

export type ImportOutcome =
  { kind: 'cancelled' } | { kind: 'invalid' } | { kind: 'failed'; message: string } | { kind: 'imported'; template: ItemTemplate; saved: boolean };

export interface ImportSteps {
  choose(): Promise<string | null>;
  read(path: string): Promise<string>;
  add(template: ItemTemplate): Promise<boolean>;
}

export function dialogImportSteps(add: ImportSteps['add']): ImportSteps {
  return {
    choose: () => openDialog({ title: 'Import Template', filters: [{ name: 'Template', extensions: ['json', 'template.json'] }] }),
    read: (path) => fs.readTextFile(path),
    add,
  };
}

export async function importTemplate(steps: ImportSteps): Promise<ImportOutcome> {
  try {
    const path = await steps.choose();
    if (!path) return { kind: 'cancelled' };
    const read = readTemplateFile(await steps.read(path));
    if ('error' in read) {
      console.error(read.error === 'parse' ? 'Failed to parse template file' : 'Invalid template file format', read.reason);
      return { kind: 'invalid' };
    }
    const saved = await steps.add(read.template);
    return { kind: 'imported', template: read.template, saved };
  } catch (error) {
    console.error('Import failed', error);
    return { kind: 'failed', message: error instanceof Error ? error.message : String(error) };
  }
}
