// One undo history over the whole project: each entry is the pair of
// RFC 6902 patches between the project before and after an action.
import { applyPatch, compare, type Operation } from 'fast-json-patch';
import type { Project } from '../project/projectTypes';

export interface HistoryEntry {
  patch: Operation[];
  reversePatch: Operation[];
  timestamp: number;
  actionType: string;
}

export const MAX_HISTORY = 100;

export class UndoHistory {
  past: HistoryEntry[] = [];
  future: HistoryEntry[] = [];
  readonly maxHistory = MAX_HISTORY;
  private batchBeforeState: Project | null = null;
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

  get canUndo(): boolean {
    return this.past.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0;
  }

  push(before: Project, after: Project, actionType: string): void {
    if (this.isUndoingOrRedoing || this.batchBeforeState) return;
    this.record(before, after, actionType);
  }

  private record(before: Project, after: Project, actionType: string): void {
    const patch = compare(before, after);
    // The stamp alone is no change worth an undo step.
    if (!patch.some((op) => op.path !== '/updatedAt')) return;
    this.past.push({ patch, reversePatch: compare(after, before), timestamp: Date.now(), actionType });
    this.future = [];
    if (this.past.length > this.maxHistory) this.past.shift();
    this.changed();
  }

  /** Commits until `endBatch` are saved but become one entry. */
  startBatch(project: Project): void {
    this.batchBeforeState = project;
  }

  endBatch(project: Project, actionType: string): void {
    const before = this.batchBeforeState;
    if (!before) return;
    this.batchBeforeState = null;
    this.record(before, project, actionType);
  }

  /** Closes the batch without recording; answers the project it started from. */
  cancelBatch(): Project | null {
    const before = this.batchBeforeState;
    this.batchBeforeState = null;
    return before;
  }

  get isBatchOpen(): boolean {
    return this.batchBeforeState !== null;
  }

  undo(project: Project): Project | null {
    const entry = this.past.pop();
    if (!entry) return null;
    const result = this.apply(project, entry.reversePatch, 'Undo failed:');
    if (result) this.future.unshift(entry);
    else this.past.push(entry);
    this.changed();
    return result;
  }

  redo(project: Project): Project | null {
    const entry = this.future.shift();
    if (!entry) return null;
    const result = this.apply(project, entry.patch, 'Redo failed:');
    if (result) this.past.push(entry);
    else this.future.unshift(entry);
    this.changed();
    return result;
  }

  private apply(project: Project, patch: Operation[], failure: string): Project | null {
    this.isUndoingOrRedoing = true;
    try {
      return applyPatch(project, patch, true, false).newDocument;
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
    this.batchBeforeState = null;
    this.changed();
  }
}
