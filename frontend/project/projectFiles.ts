// Project file names, dialog filters and the small helpers the project
// actions and screens share.
import type { OutlineEntry } from '../platform/coreCommands';
import type { ProjectPdf } from './projectTypes';
import { pageIdOf } from './projectTypes';

export interface PdfFile {
  path: string;
  name: string;
}

export const PROJECT_FILTER = { name: 'Brevantile Project', extensions: ['bvx'] };
export const PDF_FILTER = { name: 'PDF', extensions: ['pdf'] };

/** The last component of a path, "document.pdf" when there is none. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || 'document.pdf';
}

/** Appends ".bvx" unless the path already ends with it (in any case). */
export function withBvxExtension(path: string): string {
  return path.toLowerCase().endsWith('.bvx') ? path : path + '.bvx';
}

/**
 * The save dialog's suggestion: no path separators, and no ".." (the core
 * refuses any project path that contains one).
 */
export function suggestedFileName(projectName: string): string {
  const cleaned = projectName
    .replace(/[/\\]/g, '')
    .replace(/\.{2,}/g, '.')
    .trim();
  return withBvxExtension(cleaned || 'Untitled');
}

/**
 * Pages that exactly one outline entry points at, named by its title. A page
 * that several entries point at is left to its own text: such an outline is
 * broken (a whole set's bookmarks on its first page), and any one title
 * would name the page wrongly. Entries without a target page are skipped.
 */
export function outlinePageNames(outline: OutlineEntry[]): Map<number, string> {
  const names = new Map<number, string>();
  const shared = new Set<number>();
  for (const entry of outline) {
    const index = entry.page_idx;
    if (typeof index !== 'number' || index < 0) continue;
    if (names.has(index)) shared.add(index);
    else names.set(index, entry.title);
  }
  for (const index of shared) names.delete(index);
  return names;
}

/** "Just now", "5m ago", "3h ago", "Yesterday", "4 days ago", else the locale's date. */
export function formatLastModified(time: string, now: Date = new Date()): string {
  const then = new Date(time);
  // a stored project from elsewhere may carry no usable time
  if (Number.isNaN(then.getTime())) return 'Unknown';
  const minutes = Math.floor((now.getTime() - then.getTime()) / 60000);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (minutes < 1) return 'Just now';
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days === 1) return 'Yesterday';
  if (days < 7) return `${days} days ago`;
  return then.toLocaleDateString();
}

export function isListed(pdf: ProjectPdf, index: number): boolean {
  return !(pdf.deletedPageIndices ?? []).includes(index);
}

/** The lowest page of the document that is not hidden, or null. */
export function firstListedPage(pdf: ProjectPdf): string | null {
  const count = Math.max(1, pdf.pageCount);
  for (let i = 0; i < count; i++) if (isListed(pdf, i)) return pageIdOf(pdf.id, i);
  return null;
}

/** The first page that is not hidden, over the documents in order, or null. */
export function firstListedPageOf(pdfs: ProjectPdf[]): string | null {
  for (const pdf of pdfs) {
    const page = firstListedPage(pdf);
    if (page) return page;
  }
  return null;
}

/** Whether a page id names a page of the document. */
export function isPageOf(pageId: string, pdfId: string): boolean {
  return pageId.startsWith(pdfId + ':');
}

export function withoutDocumentKeys<T>(record: Record<string, T>, pdfId: string): Record<string, T> {
  return Object.fromEntries(Object.entries(record).filter(([key]) => !isPageOf(key, pdfId)));
}
