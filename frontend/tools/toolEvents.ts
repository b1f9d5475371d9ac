// What the tools receive: pointer and key events in world units, free of
// pixi and the DOM, so that a gesture can be replayed headless.
import type { StoreApi } from 'zustand';
import type { Point } from '../project/markupTypes';
import type { AppState } from '../store/storeTypes';

export interface ToolPointerEvent {
  /** The pointer in world units of the current page. */
  world: Point;
  button: number;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** Why a gesture ends before its time. */
export type InterruptReason = 'toolChange' | 'modeChange' | 'pageChange' | 'blur' | 'pointerLost';

/** What a tool draws over the page while a gesture runs; the scene turns it into graphics. */
export type ToolPreview = { kind: 'line'; from: Point; to: Point; width: number; color: string };

export interface ToolContext {
  store: StoreApi<AppState>;
  setPreview(preview: ToolPreview | null): void;
  /** Tells the views that a tool's state changed (a dialog to show, a gesture's phase). */
  notify(): void;
}
