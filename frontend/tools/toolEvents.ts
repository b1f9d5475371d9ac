// What the tools receive: pointer and key events in world units, free of
// pixi and the DOM, so that a gesture can be replayed headless.
import type { StoreApi } from 'zustand';
import type { Markup, Point } from '../project/markupTypes';
import type { CoreChannel } from '../platform/coreCommands';
import type { AppState } from '../store/storeTypes';
import type { Bounds } from '../project/rect';

/** A pointer event as the canvas hands it on. */
export interface PointerInput {
  /** The pointer in world units of the current page. */
  world: Point;
  /** Screen pixels per world unit: a tolerance of n screen pixels is n / zoom world units. */
  zoom: number;
  button: number;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface ToolPointerEvent extends PointerInput {
  /** The markup vertex the pointer snaps to, when snapping applies and one is near; it stands for the pointer. */
  snapped: Point | null;
}

/** Where a press or the preview's moving end lands: the snap point when there is one. */
export function pointOf(event: ToolPointerEvent): Point {
  return event.snapped ?? event.world;
}

/** Why a gesture ends before its time. */
export type InterruptReason = 'toolChange' | 'modeChange' | 'pageChange' | 'blur' | 'pointerLost';

/** How a preview is stroked: the width in world units, the dash pattern in screen pixels. */
export interface PreviewStyle {
  color: string;
  alpha: number;
  width: number;
  dash: { dash: number; gap: number } | null;
}

/**
 * What a tool draws over the page while a gesture runs; the scene turns it
 * into graphics. `zoom` is the view's at the time, for the sizes given in
 * screen pixels (vertex dots, dashes).
 */
export type ToolPreview =
  | { kind: 'line'; from: Point; to: Point; width: number; color: string }
  /** A polygon in progress: closed once it has more than two points, filled and outlined at the style's alpha. */
  | { kind: 'area'; points: Point[]; style: PreviewStyle; zoom: number }
  /** An open line in progress; `dots` marks every point but the moving end. */
  | { kind: 'polyline'; points: Point[]; style: PreviewStyle; dots: boolean; zoom: number }
  /** The rectangle a Shift press would make from the one vertex placed. */
  | { kind: 'box'; corners: Point[]; style: PreviewStyle; zoom: number }
  /** A highlight being dragged: filled at `alpha`, outlined one world unit wide. */
  | { kind: 'highlight'; corners: Point[]; color: string; alpha: number }
  | EditPreview
  /** The box a legend or highlight is being resized to, filled the way that markup fills. */
  | { kind: 'resizeBox'; box: Bounds; markup: Markup }
  | { kind: 'selectBox'; box: Bounds }
  | { kind: 'hoverVertex'; at: Point };

/** One path of a markup being edited, as the preview draws it. */
export interface PreviewPath {
  points: Point[];
  closed: boolean;
  /** Moved by the drag: drawn with the selection halo and vertex dots. */
  displaced: boolean;
}

/** Markups being dragged: their normal graphics are hidden while the preview stands in for them. */
export interface EditPreview {
  kind: 'markupEdit';
  markups: { markup: Markup; paths: PreviewPath[] }[];
}

export interface ToolContext {
  store: StoreApi<AppState>;
  /** The core's commands. */
  core: CoreChannel;
  setPreview(preview: ToolPreview | null): void;
  /** Tells the views that a tool's state changed (a dialog to show, a gesture's phase). */
  notify(): void;
  /** The pointer's look over the canvas (a CSS cursor name), or null for the default. */
  setCursor(cursor: string | null): void;
}
