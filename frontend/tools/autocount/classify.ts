// How a candidate's score reads against the threshold.
import type { AutoCountCandidate } from '../../store/autoCountSlice';

export const THRESHOLD_MIN = 0.45;
export const THRESHOLD_MAX = 0.95;
const MIN_SCORE_FLOOR = 0.45;
const MIN_SCORE_OFFSET = 0.16;
const REVIEW_FLOOR = 0.3;
const REVIEW_OFFSET = 0.12;

export type CandidateStatus = AutoCountCandidate['status'];

/**
 * The whole percentage a score is shown as. It is cut, not rounded, so that
 * it decides the band exactly as the score does: 0.7752 reads 77%, below a
 * threshold of 78%, where a rounded 78% would sit in Review.
 */
export function scorePercent(score: number): number {
  // The slack absorbs binary fractions such as 0.29 * 100 = 28.999999999999996.
  return Math.floor(score * 100 + 1e-6);
}

const percentOf = (fraction: number) => Math.round(fraction * 100);

/** The band of a score, decided on the figure the review shows. */
export function classifyScore(score: number, threshold: number): CandidateStatus {
  const shown = scorePercent(score);
  if (shown >= percentOf(threshold)) return 'accepted';
  return shown >= Math.max(percentOf(REVIEW_FLOOR), percentOf(threshold - REVIEW_OFFSET)) ? 'low' : 'rejected';
}

/** The lowest score the core is asked for at a threshold. */
export function minScoreFor(threshold: number): number {
  return Math.max(MIN_SCORE_FLOOR, threshold - MIN_SCORE_OFFSET);
}

/** Every candidate the user has not decided on by hand takes the new threshold's status. */
export function reclassify(candidates: readonly AutoCountCandidate[], threshold: number): AutoCountCandidate[] {
  return candidates.map((c) => (c.manual || c.userModified ? c : { ...c, status: classifyScore(c.score, threshold) }));
}

/** What a click on a candidate (or its row's toggle) makes of it. */
export function toggled(c: AutoCountCandidate): AutoCountCandidate {
  return { ...c, status: c.status === 'accepted' ? 'rejected' : 'accepted', userModified: true };
}
