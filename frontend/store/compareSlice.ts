// The compare overlay: another page drawn over the current one, and how it is aligned.
import type { Point } from '../model/geometry';
import { INITIAL_COMPARE, IDENTITY, recordAlignmentPoint, type AlignmentMode, type CompareState } from './compare';
import { enterMode, leaveMode } from './interactionMode';
import type { SliceContext } from './storeTypes';

export interface CompareSlice {
  compare: CompareState;
  startCompare(targetPageId?: string): void;
  stopCompare(): void;
  setCompareTargetPage(pageId: string): void;
  setCompareOpacity(opacity: number): void;
  setCompareLayerVisibility(layer: 'base' | 'overlay', visible: boolean): void;
  setCompareAlignmentMode(mode: AlignmentMode): void;
  resetCompareAlignment(): void;
  nudgeCompare(offset: Point): void;
  recordCompareAlignmentPoint(point: Point): void;
}

const alignmentReset: Partial<CompareState> = { alignmentMode: 'page', transform: IDENTITY, pointPairs: [], pendingPoint: null };

export function createCompareSlice(context: SliceContext): CompareSlice {
  const { set, get } = context;

  function updateCompare(change: Partial<CompareState>): void {
    set((state) => ({ compare: { ...state.compare, ...change } }));
  }

  /** The first visible page, documents and pages in order, other than the current one. */
  function otherPage(): string | null {
    const { currentProject, currentPageId } = get();
    for (const pdf of currentProject?.pdfs ?? []) {
      const hidden = new Set(pdf.deletedPageIndices ?? []);
      for (let i = 0; i < pdf.pageCount; i++) {
        const pageId = `${pdf.id}:${i}`;
        if (!hidden.has(i) && pageId !== currentPageId) return pageId;
      }
    }
    return null;
  }

  return {
    compare: INITIAL_COMPARE,

    startCompare(targetPageId) {
      const targetPage = targetPageId ?? otherPage();
      enterMode(context, { kind: 'compare' }, { activeTool: 'select' });
      updateCompare({ targetPageId: targetPage, ...alignmentReset });
    },

    stopCompare() {
      leaveMode(context, 'compare');
    },

    setCompareTargetPage(pageId) {
      updateCompare({ targetPageId: pageId, ...alignmentReset });
    },

    setCompareOpacity(opacity) {
      updateCompare({ opacity: Math.min(1, Math.max(0.2, opacity)) });
    },

    setCompareLayerVisibility(layer, visible) {
      updateCompare(layer === 'base' ? { showBase: visible } : { showOverlay: visible });
    },

    setCompareAlignmentMode(mode) {
      const change: Partial<CompareState> =
        mode === 'points'
          ? { alignmentMode: mode, transform: IDENTITY, pointPairs: [], pendingPoint: { step: 'base', index: 0 } }
          : mode === 'page'
            ? { alignmentMode: mode, transform: IDENTITY, pendingPoint: null }
            : { alignmentMode: mode, pendingPoint: null };
      leaveMode(context, 'recording', 'batchRename', 'autoCount');
      set({ activeTool: 'select' });
      updateCompare(change);
    },

    resetCompareAlignment() {
      updateCompare(alignmentReset);
    },

    nudgeCompare(offset) {
      const { compare } = get();
      updateCompare({
        transform: { ...compare.transform, tx: compare.transform.tx + offset.x, ty: compare.transform.ty + offset.y },
        alignmentMode: compare.alignmentMode === 'page' ? 'drag' : compare.alignmentMode,
        pendingPoint: compare.alignmentMode === 'points' ? compare.pendingPoint : null,
      });
    },

    recordCompareAlignmentPoint(point) {
      set((state) => ({ compare: recordAlignmentPoint(state.compare, point) }));
    },
  };
}
