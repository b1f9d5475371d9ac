// Whether the stored copy of a project holds work that its project file
// lacks: it was changed later than the file's copy, and in more than where
// the documents happen to live on this machine.
import { compare } from 'fast-json-patch';
import type { Project, ProjectPdf } from './projectTypes';

/** What a document is in the work, without where its file lies or how far its text was read. */
function documentWork({ id, name, pageCount, deletedPageIndices }: ProjectPdf) {
  return { id, name, pageCount, deletedPageIndices: deletedPageIndices ?? [] };
}

function workOf(project: Project): Record<string, unknown> {
  const { pdfs, updatedAt: _stamp, ...rest } = project;
  return { ...rest, pdfs: pdfs.map(documentWork) };
}

function timeOf(stamp: string): number {
  const time = Date.parse(stamp);
  return Number.isNaN(time) ? -Infinity : time;
}

export function hasWorkBeyond(stored: Project, fromFile: Project): boolean {
  if (stored.id !== fromFile.id || !(timeOf(stored.updatedAt) > timeOf(fromFile.updatedAt))) return false;
  return compare(workOf(fromFile), workOf(stored)).length > 0;
}
