// Presses while comparing serve the alignment, never the drawing tools:
// clicked alignment points, and Shift-dragging the overlay.
import type { StoreApi } from 'zustand';
import type { Point } from '../../../project/markupTypes';
import { applyTransform, invertTransform } from '../../../store/compare';
import type { AppState } from '../../../store/storeTypes';

export interface ComparePointerInput {
  world: Point;
  clientX: number;
  clientY: number;
  button: number;
  /** Buttons held during a move (1 = primary). */
  buttons: number;
  shiftKey: boolean;
}

export class ComparePointer {
  private dragFrom: { x: number; y: number } | null = null;
  private cursorStyle = 'default';

  constructor(
    private readonly store: StoreApi<AppState>,
    private readonly viewScale: () => number,
    private readonly onCursor: (cursor: string) => void,
  ) {}

  get cursor(): string {
    return this.cursorStyle;
  }

  get dragging(): boolean {
    return this.dragFrom !== null;
  }

  pointerDown(e: ComparePointerInput): void {
    if (e.button !== 0) return;
    const state = this.store.getState();
    const { alignmentMode, pendingPoint, transform } = state.compare;
    if (alignmentMode === 'points' && pendingPoint) {
      if (pendingPoint.step === 'base') {
        state.recordCompareAlignmentPoint(e.world);
        return;
      }
      // the overlay's point is kept in the target page's own coordinates
      const inverse = invertTransform(transform);
      if (!inverse) {
        console.warn('[useCompareOverlay] Overlay point ignored: the alignment cannot be undone', transform);
        return;
      }
      state.recordCompareAlignmentPoint(applyTransform(inverse, e.world));
      return;
    }
    if (alignmentMode === 'drag' && e.shiftKey) {
      this.dragFrom = { x: e.clientX, y: e.clientY };
      this.setCursor('grabbing');
    }
  }

  pointerMove(e: ComparePointerInput): void {
    if (!this.dragFrom) {
      this.setCursor(this.restingCursor(e.shiftKey));
      return;
    }
    if ((e.buttons & 1) === 0) {
      this.endDrag();
      return;
    }
    const scale = this.viewScale();
    const dx = e.clientX - this.dragFrom.x;
    const dy = e.clientY - this.dragFrom.y;
    this.dragFrom = { x: e.clientX, y: e.clientY };
    if (dx !== 0 || dy !== 0) this.store.getState().nudgeCompare({ x: dx / scale, y: dy / scale });
  }

  /** A release anywhere, or the window losing focus. */
  endDrag(): void {
    if (!this.dragFrom) return;
    this.dragFrom = null;
    this.setCursor(this.restingCursor(true));
  }

  /** Out of a drag; in mode "drag" the hand shows while Shift is held, and just after a drag. */
  private restingCursor(showGrab: boolean): string {
    const mode = this.store.getState().compare.alignmentMode;
    if (mode === 'points') return 'crosshair';
    if (mode === 'drag' && showGrab) return 'grab';
    return 'default';
  }

  private setCursor(cursor: string): void {
    if (cursor === this.cursorStyle) return;
    this.cursorStyle = cursor;
    this.onCursor(cursor);
  }
}
