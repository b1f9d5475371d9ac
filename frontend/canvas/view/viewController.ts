// The view of the page canvas: where the page sits and how large, and every
// way the user moves it (wheel zoom, panning with a held button, the view
// keys, fitting the page). It writes the transform onto the view container.
import { fitView, wasdShift, wheelZoom, type Size, type ViewState } from '../../model/viewMath';
import type { Box } from '../../project/rect';

/** A wheel zoom redraws the markups once the wheel has rested this long; until then their picture is scaled. */
export const ZOOM_REST_MS = 140;

/** What carries the transform: the view container, whose children move with it. */
export interface ViewTarget {
  readonly position: { readonly x: number; readonly y: number; set(x: number, y: number): void };
  readonly scale: { readonly x: number; set(value: number): void };
}

export interface ViewControllerDeps {
  /** The view changed: a frame is due, and whatever follows the view. */
  changed(view: ViewState): void;
  /** The user moved the view: the markups follow in the next frame. */
  moved(): void;
  /** A wheel zoom rested: markups are drawn for the new scale. */
  zoomRested(): void;
}

type Point = { x: number; y: number };

export class ViewController {
  private target: ViewTarget | null = null;
  /** Runs out ZOOM_REST_MS after the last wheel step. */
  zoomRest: ReturnType<typeof setTimeout> | null = null;
  private panFrom: Point | null = null;
  private readonly held = new Set<string>();

  constructor(private readonly deps: ViewControllerDeps) {}

  attach(target: ViewTarget): void {
    this.target = target;
  }

  detach(): void {
    this.target = null;
    if (this.zoomRest) clearTimeout(this.zoomRest);
    this.zoomRest = null;
    this.panFrom = null;
  }

  state(): ViewState {
    const t = this.target;
    return t ? { x: t.position.x, y: t.position.y, scale: t.scale.x } : { x: 0, y: 0, scale: 1 };
  }

  setView(next: ViewState): void {
    if (!this.target) return;
    this.target.position.set(next.x, next.y);
    this.target.scale.set(next.scale);
    this.deps.changed(next);
  }

  /** The world point under a point of the canvas (screen pixels from its top left). */
  worldAt(at: Point): Point {
    const v = this.state();
    return { x: (at.x - v.x) / v.scale, y: (at.y - v.y) / v.scale };
  }

  /** Fits the page's bounds to the screen; answers whether the view changed. */
  fit(bounds: Box, screen: Size): boolean {
    const next = fitView(bounds, screen);
    if (!next) return false;
    this.setView(next);
    return true;
  }

  /** One wheel step at a point of the canvas. */
  wheel(deltaY: number, at: Point): void {
    this.setView(wheelZoom(this.state(), deltaY, at));
    if (this.zoomRest) clearTimeout(this.zoomRest);
    this.zoomRest = setTimeout(() => {
      this.zoomRest = null;
      this.deps.zoomRested();
    }, ZOOM_REST_MS);
    this.deps.moved();
  }

  /** Redrawing every markup per wheel step would stall the zoom; it is done once the wheel rests. */
  get zoomRestPending(): boolean {
    return this.zoomRest !== null;
  }

  get panning(): boolean {
    return this.panFrom !== null;
  }

  startPan(at: Point): void {
    this.panFrom = { ...at };
  }

  /** The page follows the pointer by its movement since the last move. */
  panTo(at: Point): void {
    if (!this.panFrom) return;
    const v = this.state();
    this.setView({ ...v, x: v.x + at.x - this.panFrom.x, y: v.y + at.y - this.panFrom.y });
    this.panFrom = { ...at };
    this.deps.moved();
  }

  /** Answers whether a pan was running. */
  endPan(): boolean {
    if (!this.panFrom) return false;
    this.panFrom = null;
    return true;
  }

  /** While W, A, S or D is held the view pans on every frame. */
  pressKey(key: string): void {
    this.held.add(key);
  }

  releaseKey(key: string): void {
    this.held.delete(key);
  }

  releaseKeys(): void {
    this.held.clear();
  }

  /** The held keys' step of one frame; answers whether the view moved (and so asked for the next frame). */
  step(): boolean {
    if (this.held.size === 0) return false;
    const { dx, dy } = wasdShift(this.held);
    if (dx === 0 && dy === 0) return false;
    const v = this.state();
    this.setView({ ...v, x: v.x + dx, y: v.y + dy });
    this.deps.moved();
    return true;
  }
}
