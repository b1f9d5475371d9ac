// The project record that the interface holds, stores locally and hands
// to the core as JSON.
import type { Markup } from './markupTypes';

export interface Scale {
  id: string;
  name: string;
  category: string;
  pixelsPerFoot: number;
  displayUnit: string;
  [key: string]: unknown;
}

/** Holds only the members that were set; other members ride along. */
export interface PageMetadata {
  name?: string;
  scale?: Scale;
  [key: string]: unknown;
}

export type IngestionStatus = 'processing' | 'completed' | 'failed';

export interface ProjectPdf {
  id: string;
  name: string;
  pageCount: number;
  /** In memory the page-image address; in a project file the local path. */
  url: string;
  fileSize: number;
  path: string;
  thumbnails?: string[];
  ingestionStatus?: IngestionStatus;
  deletedPageIndices?: number[];
}

export interface Project {
  id: string;
  name: string;
  pdfs: ProjectPdf[];
  markups: Record<string, Markup[]>;
  pageMetadata: Record<string, PageMetadata>;
  createdAt: string;
  updatedAt: string;
  jobInfo?: unknown;
  [key: string]: unknown;
}

export interface ProjectSummary {
  id: string;
  name: string;
  updatedAt: string;
  createdAt: string;
  /** Why the stored project cannot be opened; only in the list, never in the index. */
  damaged?: string;
}

export function pageIdOf(documentId: string, pageIndex: number): string {
  return `${documentId}:${pageIndex}`;
}

/** The document id and page index a page id names, or null when it names none ("default", "doc:x"). */
export function parsePageId(pageId: string | null): { docId: string; pageIndex: number } | null {
  if (!pageId) return null;
  const colon = pageId.indexOf(':');
  const digits = pageId.slice(colon + 1);
  if (colon <= 0 || !/^\d+$/.test(digits)) return null;
  return { docId: pageId.slice(0, colon), pageIndex: Number(digits) };
}

/** Page index 0 of the first document, or null without documents. */
export function firstPageId(project: Pick<Project, 'pdfs'>): string | null {
  const first = project.pdfs[0];
  return first ? pageIdOf(first.id, 0) : null;
}

export function summaryOf(project: Project): ProjectSummary {
  return { id: project.id, name: project.name, updatedAt: project.updatedAt, createdAt: project.createdAt };
}
