// What follows the pointer (the crosshair and badge, the tool's preview, the
// hover ring) on a small transparent 2D canvas over the WebGL one, so that a
// pointer move repaints this canvas alone and never the page's stage.
import type { CursorModel } from '../../../tools/cursorModel';
import type { ToolPreview } from '../../../tools/toolEvents';
import { FrameDemand, animationFrames, type FrameClock } from '../../frameDemand';
import type { Size, ViewState } from '../../../model/viewMath';
import { drawCursor2d } from './cursor2d';
import { drawSelectionPreview2d } from './selectionPreview2d';
import { drawToolPreview2d } from './toolPreview2d';

export interface PointerOverlayInputs {
  view: ViewState;
  screen: Size;
  dark: boolean;
  cursor: CursorModel | null;
  preview: ToolPreview | null;
  pixelsPerFoot: number;
}

export interface PointerOverlayOptions {
  devicePixelRatio(): number;
  /** Runs `paint` before the next frame; requestAnimationFrame when absent. */
  requestPaint?(paint: () => void): void;
}

export interface OverlayStats {
  draws: number;
  lastDrawMs: number;
  longestDrawMs: number;
}

const NO_INPUTS: PointerOverlayInputs = {
  view: { x: 0, y: 0, scale: 1 },
  screen: { width: 0, height: 0 },
  dark: false,
  cursor: null,
  preview: null,
  pixelsPerFoot: 1,
};

const sameView = (a: ViewState, b: ViewState) => a.x === b.x && a.y === b.y && a.scale === b.scale;
const sameSize = (a: Size, b: Size) => a.width === b.width && a.height === b.height;
const samePoint = (a: { x: number; y: number } | null, b: { x: number; y: number } | null) => a === b || (!!a && !!b && a.x === b.x && a.y === b.y);

/** The cursor model is made afresh on every move, so it is compared by value. */
function sameCursor(a: CursorModel | null, b: CursorModel | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return samePoint(a.at, b.at) && samePoint(a.snap, b.snap) && a.badge === b.badge;
}

/** Whether `next` paints a different picture from `shown`; inputs that nothing drawn depends on are ignored. */
function pictureChanged(shown: PointerOverlayInputs, next: PointerOverlayInputs): boolean {
  if (!sameCursor(shown.cursor, next.cursor) || shown.preview !== next.preview) return true;
  if (next.preview && (!sameView(shown.view, next.view) || shown.pixelsPerFoot !== next.pixelsPerFoot)) return true;
  return !!next.cursor && (!sameSize(shown.screen, next.screen) || shown.dark !== next.dark);
}

/** A clock over a scheduler that cannot cancel: a cancelled paint is skipped when it comes. */
function clockOf(requestPaint: ((paint: () => void) => void) | undefined): FrameClock {
  if (!requestPaint) return animationFrames;
  const cancelled = new Set<number>();
  let last = 0;
  return {
    request: (run) => {
      const handle = ++last;
      requestPaint(() => {
        if (!cancelled.delete(handle)) run(performance.now());
      });
      return handle;
    },
    cancel: (handle) => cancelled.add(handle),
  };
}

export class PointerOverlay {
  readonly canvas: HTMLCanvasElement;
  readonly stats: OverlayStats = { draws: 0, lastDrawMs: 0, longestDrawMs: 0 };
  private readonly ctx: CanvasRenderingContext2D | null;
  private readonly frames: FrameDemand;
  private next: PointerOverlayInputs = { ...NO_INPUTS };
  /** The inputs of what the canvas shows now. */
  private shown: PointerOverlayInputs = { ...NO_INPUTS };
  private backingRatio = 0;
  private disposed = false;

  constructor(
    host: HTMLElement,
    private readonly options: PointerOverlayOptions,
  ) {
    const canvas = document.createElement('canvas');
    canvas.className = 'pointer-overlay';
    Object.assign(canvas.style, { position: 'absolute', left: '0', top: '0', pointerEvents: 'none', display: 'none' });
    canvas.setAttribute('aria-hidden', 'true');
    host.appendChild(canvas);
    this.canvas = canvas;
    // Asks for a canvas kept in main memory: under software GL an accelerated
    // 2D canvas fills paths many times slower (a 200-point area preview
    // measured 12 ms a paint against 1 ms) and every paint waits on it. Such
    // a canvas over the WebGL one slows every WebGL frame of the page (a pan
    // measured 6 against 23 frames a second), so it is shown only while it
    // holds something.
    this.ctx = canvas.getContext('2d', { willReadFrequently: true });
    this.frames = new FrameDemand(clockOf(options.requestPaint), () => this.paint());
  }

  update(inputs: Partial<PointerOverlayInputs>): void {
    if (this.disposed) return;
    if (inputs.screen && !sameSize(inputs.screen, this.next.screen)) this.resize(inputs.screen);
    this.next = { ...this.next, ...inputs };
    if (pictureChanged(this.shown, this.next)) this.frames.request();
  }

  /** Sizes the canvas at once, so that it never shows stretched beside a resized stage. */
  resize(screen: Size): void {
    if (this.disposed) return;
    this.next = { ...this.next, screen };
    this.canvas.style.width = `${screen.width}px`;
    this.canvas.style.height = `${screen.height}px`;
    if (this.syncBacking()) this.forgetShown();
    if (pictureChanged(this.shown, this.next)) this.frames.request();
  }

  /** The pointer left the canvas. */
  clear(): void {
    if (this.disposed) return;
    this.frames.cancel();
    this.next = { ...this.next, cursor: null, preview: null };
    this.erase();
    this.shown = { ...this.next };
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.frames.cancel();
    this.canvas.remove();
  }

  private ratio(): number {
    const r = this.options.devicePixelRatio();
    return Number.isFinite(r) && r > 0 ? r : 1;
  }

  /** Matches the backing store to the screen at the current pixel ratio; answers whether it changed (which wipes it). */
  private syncBacking(): boolean {
    const ratio = this.ratio();
    const width = Math.max(1, Math.round(this.next.screen.width * ratio));
    const height = Math.max(1, Math.round(this.next.screen.height * ratio));
    if (this.canvas.width === width && this.canvas.height === height && this.backingRatio === ratio) return false;
    this.canvas.width = width;
    this.canvas.height = height;
    this.backingRatio = ratio;
    return true;
  }

  /** A wiped canvas shows nothing, so anything that should be there is painted again. */
  private forgetShown(): void {
    this.shown = { ...this.shown, cursor: null, preview: null };
  }

  private paint(): void {
    if (this.disposed) return;
    if (this.syncBacking()) this.forgetShown();
    // updates that cancelled out before the frame leave nothing to do
    if (!pictureChanged(this.shown, this.next)) return;
    const inputs = this.next;
    const started = performance.now();
    this.erase();
    if (this.ctx) this.draw(this.ctx, inputs);
    this.showCanvas(inputs.cursor !== null || inputs.preview !== null);
    this.shown = inputs;
    const ms = performance.now() - started;
    this.stats.draws++;
    this.stats.lastDrawMs = ms;
    this.stats.longestDrawMs = Math.max(this.stats.longestDrawMs, ms);
  }

  private showCanvas(on: boolean): void {
    const display = on ? '' : 'none';
    if (this.canvas.style.display !== display) this.canvas.style.display = display;
  }

  private erase(): void {
    this.showCanvas(false);
    if (!this.ctx) return;
    this.ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }

  private draw(ctx: CanvasRenderingContext2D, inputs: PointerOverlayInputs): void {
    const ratio = this.backingRatio;
    const { preview, cursor, view } = inputs;
    if (preview) {
      const s = ratio * view.scale;
      ctx.setTransform(s, 0, 0, s, ratio * view.x, ratio * view.y);
      if (!drawToolPreview2d(ctx, preview)) drawSelectionPreview2d(ctx, preview, { scale: view.scale, pixelsPerFoot: inputs.pixelsPerFoot });
    }
    if (cursor) {
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      drawCursor2d(ctx, cursor, inputs.screen, inputs.dark, ratio);
    }
  }
}
