// One undo history over the whole project: each entry is the pair of
// RFC 6902 patches between the project before and after an action.
import { compare, type Operation } from 'fast-json-patch';
import type { Project } from '../project/projectTypes';
import { applyPatchShared, pointerTokens } from './sharedPatch';

export interface HistoryEntry {
  patch: Operation[];
  reversePatch: Operation[];
  timestamp: number;
  actionType: string;
}

export const MAX_HISTORY = 100;

/** The name of a batch closed by undo or redo when its start gave none. */
export const UNNAMED_BATCH = 'historyBatch';

/** One recorded commit inside an open batch. */
interface BatchStep {
  patch: Operation[];
  reversePatch: Operation[];
}

/** Where a (possibly inner) batch began among the steps. */
interface BatchLevel {
  firstStep: number;
  actionType: string | null;
}

/** Members of the project filed by page id, whose entries go with their page. */
const PAGE_MAPS = new Set(['markups', 'pageMetadata']);

function changesMoreThanStamp(patch: Operation[]): boolean {
  return patch.some((op) => op.path !== '/updatedAt');
}

/** The steps' way back, newest step first. */
function reverseOf(steps: BatchStep[]): Operation[] {
  return [...steps].reverse().flatMap((step) => step.reversePatch);
}

export class UndoHistory {
  past: HistoryEntry[] = [];
  future: HistoryEntry[] = [];
  readonly maxHistory = MAX_HISTORY;
  // An open batch keeps only the commits that would have been recorded
  // outside it, so changes kept out of undo stay out of its entry.
  private steps: BatchStep[] = [];
  private levels: BatchLevel[] = [];
  private isUndoingOrRedoing = false;
  private readonly listeners = new Set<() => void>();

  /** Called after every change of what can be undone or redone; answers the unsubscribe. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }

  // An open batch with changes is undone first; closing it empties the redo list.
  get canUndo(): boolean {
    return this.past.length > 0 || this.steps.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0 && this.steps.length === 0;
  }

  get isBatchOpen(): boolean {
    return this.levels.length > 0;
  }

  push(before: Project, after: Project, actionType: string): void {
    if (this.isUndoingOrRedoing) return;
    if (!this.isBatchOpen) {
      this.record(before, after, actionType);
      return;
    }
    this.steps.push({ patch: compare(before, after), reversePatch: compare(after, before) });
    if (this.steps.length === 1) this.changed();
  }

  private record(before: Project, after: Project, actionType: string): void {
    const patch = compare(before, after);
    // The stamp alone is no change worth an undo step.
    if (!changesMoreThanStamp(patch)) return;
    this.past.push({ patch, reversePatch: compare(after, before), timestamp: Date.now(), actionType });
    this.future = [];
    if (this.past.length > this.maxHistory) this.past.shift();
    this.changed();
  }

  /** Commits until the matching `endBatch` become one entry; a batch opened inside another joins it. */
  startBatch(actionType: string | null = null): void {
    this.levels.push({ firstStep: this.steps.length, actionType });
  }

  /** Closes the innermost batch; the outermost records everything as one entry. */
  endBatch(project: Project, actionType: string): void {
    if (!this.levels.pop() || this.isBatchOpen) return;
    this.recordBatch(project, actionType);
  }

  /**
   * Closes the innermost batch without recording; answers the project with
   * that batch's recorded changes taken back, or null without a batch.
   */
  cancelBatch(project: Project): Project | null {
    const level = this.levels.pop();
    if (!level) return null;
    const dropped = this.steps.splice(level.firstStep);
    this.changed();
    try {
      return applyPatchShared(project, reverseOf(dropped));
    } catch (error) {
      console.error('[History] Cancelled changes could not be taken back:', error);
      return null;
    }
  }

  private recordBatch(project: Project, actionType: string): void {
    const steps = this.steps;
    this.steps = [];
    this.levels = [];
    this.changed();
    if (steps.length === 0) return;
    let before: Project;
    try {
      before = applyPatchShared(project, reverseOf(steps));
    } catch (error) {
      console.error(`[History] ${actionType} could not be recorded:`, error);
      return;
    }
    this.record(before, project, actionType);
  }

  /** Undo and redo begin with no batch open: what it changed becomes its own entry. */
  private closeOpenBatch(project: Project): void {
    if (this.isBatchOpen) this.recordBatch(project, this.levels[0].actionType ?? UNNAMED_BATCH);
  }

  /**
   * Drops the changes of pages that are gone (a removed document or page)
   * from every entry and from an open batch; entries left with nothing
   * else go, so that older steps on other pages stay reachable.
   */
  forgetPages(isGone: (pageId: string) => boolean): void {
    const keep = (op: Operation) => {
      const [member, pageId] = pointerTokens(op.path);
      return !(PAGE_MAPS.has(member) && pageId !== undefined && isGone(pageId));
    };
    const rewrite = <T extends BatchStep>(entry: T): T => ({
      ...entry,
      patch: entry.patch.filter(keep),
      reversePatch: entry.reversePatch.filter(keep),
    });
    this.steps = this.steps.map(rewrite);
    this.past = this.past.map(rewrite).filter((entry) => changesMoreThanStamp(entry.patch));
    this.future = this.future.map(rewrite).filter((entry) => changesMoreThanStamp(entry.patch));
    this.changed();
  }

  undo(project: Project): Project | null {
    this.closeOpenBatch(project);
    const entry = this.past.pop();
    if (!entry) return null;
    const result = this.apply(project, entry.reversePatch, 'Undo failed:');
    // An entry that does not apply is dropped, so the older ones stay reachable.
    if (result) this.future.unshift(entry);
    this.changed();
    return result;
  }

  redo(project: Project): Project | null {
    this.closeOpenBatch(project);
    const entry = this.future.shift();
    if (!entry) return null;
    const result = this.apply(project, entry.patch, 'Redo failed:');
    if (result) this.past.push(entry);
    this.changed();
    return result;
  }

  private apply(project: Project, patch: Operation[], failure: string): Project | null {
    this.isUndoingOrRedoing = true;
    try {
      return applyPatchShared(project, patch);
    } catch (error) {
      console.error(failure, error);
      return null;
    } finally {
      this.isUndoingOrRedoing = false;
    }
  }

  clear(): void {
    this.past = [];
    this.future = [];
    this.steps = [];
    this.levels = [];
    this.changed();
  }
}
