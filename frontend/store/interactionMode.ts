// The one interaction mode that owns canvas presses besides the tools.
// Entering a mode ends the one before it; the flags the views read are
// derived from the mode here and nowhere else.
import type { AppState, SliceContext } from './storeTypes';

export type InteractionMode =
  | { kind: 'none' }
  | { kind: 'calibrating' }
  | { kind: 'batchRename' }
  | { kind: 'autoCount' }
  | { kind: 'compare' }
  /** `parentId` null: the cut-out flag alone, no cut-out being drawn. */
  | { kind: 'cutout'; parentId: string | null }
  | { kind: 'recording'; markupId: string };

export type ModeKind = InteractionMode['kind'];

export const NO_MODE: InteractionMode = { kind: 'none' };

export interface ModeFlags {
  interactionMode: InteractionMode;
  isCalibrating: boolean;
  isBatchRenameActive: boolean;
  isAutoCountActive: boolean;
  isCutoutMode: boolean;
  isCuttingOut: boolean;
  cutoutParentId: string | null;
  recordingMarkupId: string | null;
}

export function modeFlags(mode: InteractionMode): ModeFlags {
  return {
    interactionMode: mode,
    isCalibrating: mode.kind === 'calibrating',
    isBatchRenameActive: mode.kind === 'batchRename',
    isAutoCountActive: mode.kind === 'autoCount',
    isCutoutMode: mode.kind === 'cutout',
    isCuttingOut: mode.kind === 'cutout' && mode.parentId !== null,
    cutoutParentId: mode.kind === 'cutout' ? mode.parentId : null,
    recordingMarkupId: mode.kind === 'recording' ? mode.markupId : null,
  };
}

/** The data modes keep beside their flags. */
export type ModeData = Pick<AppState, 'batchRenameRegion' | 'autoCountRegion' | 'autoCountCandidates' | 'autoCountTargetMarkupId' | 'compare'>;

function dataLeftBy(kind: ModeKind, data: ModeData): Partial<ModeData> {
  switch (kind) {
    case 'batchRename':
      return { batchRenameRegion: null };
    case 'autoCount':
      return { autoCountRegion: null, autoCountCandidates: [], autoCountTargetMarkupId: null };
    case 'compare':
      // the transform stays for the next comparison
      return { compare: { ...data.compare, alignmentMode: 'page', pointPairs: [], pendingPoint: null } };
    default:
      return {};
  }
}

/** The state change that ends the current mode (with its clean-up) and enters `next`. */
export function modeSwitch(current: InteractionMode, next: InteractionMode, data: ModeData): ModeFlags & Partial<ModeData> {
  const left = current.kind === next.kind ? {} : dataLeftBy(current.kind, data);
  const compare = left.compare ?? data.compare;
  return { ...left, ...modeFlags(next), compare: { ...compare, active: next.kind === 'compare' } };
}

type Store = Pick<SliceContext, 'get' | 'set'>;

/** Ends the current mode and enters `next`, with the fields the caller sets beside. */
export function enterMode({ get, set }: Store, next: InteractionMode, extra: Partial<AppState> = {}): void {
  const state = get();
  set({ ...modeSwitch(state.interactionMode, next, state), ...extra });
}

/** Ends the current mode when it is one of `kinds`. */
export function leaveMode(store: Store, ...kinds: ModeKind[]): void {
  if (kinds.includes(store.get().interactionMode.kind)) enterMode(store, NO_MODE);
}
