// The JSON text of a project file: a versioned envelope around the
// project, with documents in their file form.
import { documentAddress } from '../platform/pageAddresses';
import type { Markup } from './markupTypes';
import { isSafeId, isStorableProjectId, newUuid } from './ids';
import type { PageMetadata, Project, ProjectPdf } from './projectTypes';

export const PROJECT_FILE_VERSION = '1.0';

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0;
}

function fileUrlOf(pdf: ProjectPdf): string {
  if (nonEmptyText(pdf.path)) return pdf.path;
  return typeof pdf.url === 'string' && !pdf.url.startsWith('blob:') ? pdf.url : '';
}

function fileFormOf(pdf: ProjectPdf): JsonObject {
  return {
    id: pdf.id,
    name: pdf.name,
    pageCount: pdf.pageCount,
    fileSize: pdf.fileSize,
    path: pdf.path,
    url: fileUrlOf(pdf),
    // Kept in the file so that deleted pages stay deleted after a reopen.
    deletedPageIndices: pdf.deletedPageIndices,
  };
}

export function serializeProjectFile(project: Project): string {
  const members: JsonObject = {};
  for (const [key, value] of Object.entries(project)) {
    members[key] = key === 'pdfs' ? project.pdfs.map(fileFormOf) : value;
  }
  return JSON.stringify({ version: PROJECT_FILE_VERSION, project: members }, null, 2);
}

function deletedPagesOf(value: unknown): number[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const pages = value.filter((i): i is number => Number.isInteger(i) && i >= 0);
  return pages.length > 0 ? pages : undefined;
}

function documentPathOf(element: JsonObject): string {
  const url = element.url;
  if (nonEmptyText(url) && !url.startsWith('http')) return url;
  if (nonEmptyText(element.path)) return element.path;
  if (nonEmptyText(element.originalPath)) return element.originalPath;
  return '';
}

function documentFromFile(element: unknown, index: number): ProjectPdf {
  if (!isObject(element)) throw new Error(`document ${index} of the project is not an object`);
  const pdf: ProjectPdf = {
    id: element.id as string,
    name: element.name as string,
    pageCount: element.pageCount as number,
    url: documentAddress(String(element.id)),
    fileSize: element.fileSize as number,
    path: documentPathOf(element),
  };
  const deleted = deletedPagesOf(element.deletedPageIndices);
  if (deleted) pdf.deletedPageIndices = deleted;
  return pdf;
}

/**
 * The markup lists with every entry that is no markup left out (a list that
 * holds null, a number, a markup without an id), and how many were.
 */
export function readableMarkups(value: unknown): { markups: Record<string, Markup[]>; dropped: number } {
  const markups: Record<string, Markup[]> = {};
  let dropped = 0;
  if (!isObject(value)) return { markups, dropped };
  for (const [pageId, list] of Object.entries(value)) {
    const entries: unknown[] = Array.isArray(list) ? list : [];
    if (!Array.isArray(list)) dropped++;
    const kept = entries.filter((m): m is Markup => isObject(m) && typeof m.id === 'string' && typeof m.type === 'string');
    dropped += entries.length - kept.length;
    markups[pageId] = kept;
  }
  return { markups, dropped };
}

/**
 * The project of a project file's text; throws when it holds none. What
 * had to be left out is told to `report`.
 */
export function parseProjectFile(text: string, report: (problem: string) => void = () => {}): Project {
  const envelope: unknown = JSON.parse(text);
  if (!isObject(envelope) || !isObject(envelope.project) || !Array.isArray(envelope.project.pdfs)) {
    throw new Error('the file holds no project with a list of documents');
  }
  if (envelope.version !== PROJECT_FILE_VERSION) {
    console.warn(`[ProjectFileUtils] File version ${String(envelope.version)} differs from current ${PROJECT_FILE_VERSION}`);
  }
  const source = envelope.project;
  const { markups, dropped } = readableMarkups(source.markups);
  if (dropped > 0) report(`${dropped} unreadable ${dropped === 1 ? 'markup was' : 'markups were'} left out`);
  const project = {
    ...source,
    pdfs: (source.pdfs as unknown[]).map(documentFromFile),
    markups,
    pageMetadata: isObject(source.pageMetadata) ? source.pageMetadata : {},
  } as Project;
  return withSafeIds(project);
}

function renamePageKey(pageId: string, renamed: Map<string, string>): string {
  const colon = pageId.lastIndexOf(':');
  if (colon < 0) return pageId;
  const fresh = renamed.get(pageId.slice(0, colon));
  return fresh === undefined ? pageId : fresh + pageId.slice(colon);
}

function renameKeys<T>(record: Record<string, T>, rename: (key: string) => string): Record<string, T> {
  const out: Record<string, T> = {};
  for (const [key, value] of Object.entries(record)) out[rename(key)] = value;
  return out;
}

/**
 * Gives a project or document id that could not safely name a file or an
 * address a fresh UUID; page ids that name a renamed document follow it.
 */
export function withSafeIds(project: Project): Project {
  const renamed = new Map<string, string>();
  const pdfs = project.pdfs.map((pdf) => {
    if (isSafeId(pdf.id)) return pdf;
    const fresh = renamed.get(String(pdf.id)) ?? newUuid();
    renamed.set(String(pdf.id), fresh);
    return { ...pdf, id: fresh, url: documentAddress(fresh) };
  });
  const projectIdSafe = isStorableProjectId(project.id);
  if (projectIdSafe && renamed.size === 0) return project;
  console.warn('[ProjectFileUtils] Replaced ids that cannot name a file with fresh ones');
  const result: Project = { ...project, id: projectIdSafe ? project.id : newUuid() };
  if (renamed.size === 0) return result;
  const rename = (key: string) => renamePageKey(key, renamed);
  result.pdfs = pdfs;
  result.markups = renameKeys(project.markups, rename);
  for (const [pageId, list] of Object.entries(result.markups)) {
    if (Array.isArray(list)) {
      result.markups[pageId] = list.map((m: Markup) => (typeof m?.pageId === 'string' && rename(m.pageId) !== m.pageId ? { ...m, pageId: rename(m.pageId) } : m));
    }
  }
  result.pageMetadata = renameKeys<PageMetadata>(project.pageMetadata, rename);
  return result;
}
