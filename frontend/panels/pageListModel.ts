// What the page list shows of a project: listed pages, names, takeoff marks.
import { pageIdOf, type Project, type ProjectPdf } from '../project/projectTypes';

export function pageName(project: Project, pageId: string, index: number): string {
  return project.pageMetadata[pageId]?.name || `Page ${index + 1}`;
}

/** Indices 0 to pageCount - 1 (index 0 even for an empty document) that are not hidden. */
export function listedPageIndices(pdf: ProjectPdf): number[] {
  const hidden = new Set(pdf.deletedPageIndices ?? []);
  const out: number[] = [];
  for (let i = 0; i < Math.max(1, pdf.pageCount); i++) if (!hidden.has(i)) out.push(i);
  return out;
}

export type PageListRow = { kind: 'document'; pdf: ProjectPdf } | { kind: 'page'; pdf: ProjectPdf; index: number; id: string };

/** The list's rows in order: each document's header, then its listed pages when it is expanded. */
export function pageListRows(project: Project, expanded: ReadonlySet<string>): PageListRow[] {
  const rows: PageListRow[] = [];
  for (const pdf of project.pdfs) {
    rows.push({ kind: 'document', pdf });
    if (!expanded.has(pdf.id)) continue;
    for (const index of listedPageIndices(pdf)) rows.push({ kind: 'page', pdf, index, id: pageIdOf(pdf.id, index) });
  }
  return rows;
}

export function pageHasTakeoffs(project: Project, pageId: string): boolean {
  return (project.markups[pageId]?.length ?? 0) > 0;
}

/** Hidden pages count too: their markups are still in the project. */
export function documentHasTakeoffs(project: Project, pdfId: string): boolean {
  const prefix = pdfId + ':';
  return Object.entries(project.markups).some(([key, list]) => key.startsWith(prefix) && (list?.length ?? 0) > 0);
}

/** The trimmed text, or null when it would leave the name blank. */
export function renameText(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

export function isPageId(id: string): boolean {
  return id.includes(':');
}

export function firstPageOf(pdf: ProjectPdf): string {
  return pageIdOf(pdf.id, 0);
}

/** The ids are encoded: a project id from a file may hold "&" or "#". */
export function viewerAddress(origin: string, projectId: string, pageId: string): string {
  const query = new URLSearchParams({ mode: 'viewer', projectId, pageId });
  return `${origin}/?${query.toString()}`;
}
