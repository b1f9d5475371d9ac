// The automatic count review: the framed sample, the markup it adds to, and
// the candidates found with their review state.
import type { Point } from '../model/geometry';
import { enterMode, leaveMode } from './interactionMode';
import type { SliceContext } from './storeTypes';
import type { Box } from '../project/rect';

export interface AutoCountCandidate {
  id: string;
  pageId: string;
  center: Point;
  bbox: Box;
  score: number;
  status: 'accepted' | 'low' | 'rejected';
  manual?: boolean;
  userModified?: boolean;
}

export const DEFAULT_AUTO_COUNT_THRESHOLD = 0.78;

export interface AutoCountSlice {
  autoCountRegion: Box | null;
  autoCountTargetMarkupId: string | null;
  autoCountCandidates: AutoCountCandidate[];
  autoCountThreshold: number;
  setAutoCountRegion(region: Box | null): void;
  setAutoCountCandidates(candidates: AutoCountCandidate[]): void;
  setAutoCountThreshold(threshold: number): void;
  addAutoCountCandidate(candidate: AutoCountCandidate): void;
  updateAutoCountCandidate(id: string, change: Partial<AutoCountCandidate>): void;
  startAutoCount(targetMarkupId?: string | null): void;
  clearAutoCount(): void;
}

export function createAutoCountSlice(context: SliceContext): AutoCountSlice {
  const { set } = context;
  return {
    autoCountRegion: null,
    autoCountTargetMarkupId: null,
    autoCountCandidates: [],
    autoCountThreshold: DEFAULT_AUTO_COUNT_THRESHOLD,

    setAutoCountRegion: (region) => set({ autoCountRegion: region }),
    setAutoCountCandidates: (candidates) => set({ autoCountCandidates: candidates }),
    setAutoCountThreshold: (threshold) => set({ autoCountThreshold: threshold }),
    addAutoCountCandidate: (candidate) => set((state) => ({ autoCountCandidates: [...state.autoCountCandidates, candidate] })),
    updateAutoCountCandidate(id, change) {
      set((state) => ({
        autoCountCandidates: state.autoCountCandidates.map((c) => (c.id === id ? { ...c, ...change } : c)),
      }));
    },

    startAutoCount(targetMarkupId = null) {
      enterMode(
        context,
        { kind: 'autoCount' },
        {
          autoCountRegion: null,
          autoCountCandidates: [],
          autoCountTargetMarkupId: targetMarkupId,
          autoCountThreshold: DEFAULT_AUTO_COUNT_THRESHOLD,
        },
      );
    },

    clearAutoCount() {
      leaveMode(context, 'autoCount');
      set({ autoCountRegion: null, autoCountCandidates: [], autoCountTargetMarkupId: null, autoCountThreshold: DEFAULT_AUTO_COUNT_THRESHOLD });
    },
  };
}
