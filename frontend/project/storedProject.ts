// Reading projects and the index back from the local project store's
// files. Anything that will name a file is checked here.
import { isStorableProjectId } from './ids';
import { readableMarkups, withSafeIds } from './projectDocument';
import type { Project, ProjectSummary } from './projectTypes';

export const PROJECTS_DIR = 'projects';
export const INDEX_FILE = 'projects/index.json';

export function projectFile(id: string): string {
  if (!isStorableProjectId(id)) throw new Error(`project id ${JSON.stringify(id)} cannot name a file`);
  return `${PROJECTS_DIR}/${id}.json`;
}

/** The project id a file of the store's folder belongs to ("<id>.json" or its backup), or null. */
export function storedProjectId(fileName: string): string | null {
  const id = /^(.*)\.json(\.bak)?$/.exec(fileName)?.[1];
  return isStorableProjectId(id) ? id : null;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A parsed project value with its ids checked and its maps present. */
export function projectFromValue(value: unknown): Project {
  if (!isObject(value) || !Array.isArray(value.pdfs)) throw new Error('not a project with a list of documents');
  const { markups, dropped } = readableMarkups(value.markups);
  if (dropped > 0) console.warn(`[Persistence] Left out ${dropped} unreadable markups of project ${String(value.id)}`);
  const project = {
    ...value,
    markups,
    pageMetadata: isObject(value.pageMetadata) ? value.pageMetadata : {},
  } as Project;
  return withSafeIds(project);
}

export function parseIndex(text: string): ProjectSummary[] {
  const value: unknown = JSON.parse(text);
  if (!Array.isArray(value)) throw new Error('the index is not a list');
  return value.filter((entry): entry is ProjectSummary => isObject(entry) && isStorableProjectId(entry.id));
}
