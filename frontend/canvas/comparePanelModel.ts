// What the compare panel lists and reads out.
import { pageName } from '../panels/pageListModel';
import { pageIdOf, type Project } from '../project/projectTypes';
import type { CompareState } from '../store/compare';

export interface TargetOption {
  pageId: string;
  label: string;
}

/** Every listed page of every document but the current one, in order. */
export function compareTargets(project: Project, currentPageId: string | null): TargetOption[] {
  return project.pdfs.flatMap((pdf) => {
    const hidden = new Set(pdf.deletedPageIndices ?? []);
    const options: TargetOption[] = [];
    for (let index = 0; index < pdf.pageCount; index++) {
      const pageId = pageIdOf(pdf.id, index);
      if (hidden.has(index) || pageId === currentPageId) continue;
      options.push({ pageId, label: `${pdf.name} - ${pageName(project, pageId, index)}` });
    }
    return options;
  });
}

/** "Base 2" while a point is awaited, else the complete pairs out of three. */
export function alignmentProgress(compare: Pick<CompareState, 'pendingPoint' | 'pointPairs'>): string {
  const pending = compare.pendingPoint;
  if (pending) return `${pending.step === 'base' ? 'Base' : 'Overlay'} ${pending.index + 1}`;
  const complete = compare.pointPairs.filter((p) => p?.base && p?.overlay).length;
  return `${complete}/3`;
}

export function offsetReadout({ tx, ty }: { tx: number; ty: number }): string {
  return `x ${Math.round(tx)} · y ${Math.round(ty)}`;
}
