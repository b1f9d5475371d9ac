// Moving between the pages of one document, past the pages deleted from it.
import { pageIdOf, type Project } from './projectTypes';

/** The page `step` pages on in the same document that is not deleted, or null at either end. */
export function adjacentPageId(project: Pick<Project, 'pdfs'>, pageId: string, step: 1 | -1): string | null {
  const split = pageId.lastIndexOf(':');
  if (split < 0) return null;
  const pdf = project.pdfs.find((p) => p.id === pageId.slice(0, split));
  const index = Number(pageId.slice(split + 1));
  if (!pdf || !Number.isInteger(index)) return null;
  const deleted = new Set(pdf.deletedPageIndices ?? []);
  for (let i = index + step; i >= 0 && i < pdf.pageCount; i += step) if (!deleted.has(i)) return pageIdOf(pdf.id, i);
  return null;
}
