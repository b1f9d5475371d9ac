// The page canvas: a pixi scene living outside React. It subscribes to the
// store, loads the current page image and redraws only what the dirty set
// names (everything after a change of scale, nothing on a pure pan).
import { Application, BufferImageSource, ColorMatrixFilter, Container, Graphics, Sprite, Text, Texture, Ticker, type ColorMatrix } from 'pixi.js';
import type { CanvasKeys } from '../ui/action';
import { invoke } from '../platform/ipc';
import { toast } from '../platform/notices';
import { useAppStore } from '../store/appStore';
import type { Markup } from '../store/markup';
import { markupDirtyTracker, type MarkupDirtyTracker } from '../store/markupIndexSync';
import type { AppState } from '../store/storeTypes';
import { dropLabelsExcept, updateMarkupGraphics, type DrawContext } from './markups/markupGraphics';
import { HighRes } from './pageImages/highRes';
import { MarkupHitIndex, pruneHitsByIndex } from './markups/markupHitIndex';
import { MarkupSnapshot } from './markups/markupSnapshot';
import { SNAPSHOT_MARGIN, boxContains, expandBox } from './markups/snapshotPlan';
import { SlicedRedraw, visibleFirst } from './markups/slicedRedraw';
import { PageLoader, browserFetch, resolvePage, type PageSink } from './pageImages/pageLoader';
import { showsPreview } from './pageImages/pageAddresses';
import { PageTextureCache, type PageImage, type PlacedTexture } from './pageImages/pageTextureCache';
import { FrameDemand, animationFrames } from './frameDemand';
import type { DecodedFrame } from './pageImages/rgbaFrame';
import { dashPatternOf } from './markups/markupStyle';
import { drawToolPreview } from './overlays/toolPreview';
import { cursorModel } from '../tools/cursorModel';
import { drawSelectionPreview, previewedIds } from './overlays/selectionPreview';
import { CanvasMenu } from '../tools/select/contextMenu';
import { pathOfLabel, type Hit } from '../tools/select/hitTest';
import { SelectTool } from '../tools/select/selectTool';
import type { Point } from '../project/markupTypes';
import { ToolManager } from '../tools/toolManager';
import { drawCursor } from './overlays/drawingCursor';
import { drawAutoCountOverlay } from './overlays/autoCountOverlay';
import { CompareOverlay } from './overlays/compare/compareOverlay';
import { ComparePointer, type ComparePointerInput } from './overlays/compare/comparePointer';
import { defaultTools } from '../tools/toolSet';
import type { PointerInput } from '../tools/toolEvents';
import { displayMatrix, fitView, searchHitsView, visibleWorld, wasdShift, wheelZoom, type Box, type Quad, type ViewState } from './view/viewMath';

type Store = typeof useAppStore;

/** A wheel zoom redraws the markups once the wheel has rested this long; until then their picture is scaled. */
const ZOOM_REDRAW_MS = 140;

export interface PageCanvasOptions {
  readOnly?: boolean;
  store?: Store;
  dirty?: MarkupDirtyTracker;
  onLoading?(loading: boolean): void;
  /** The comparison's two pages are loading. */
  onCompareLoading?(loading: boolean): void;
  onReady?(ready: boolean): void;
}

/**
 * A texture over the frame's own bytes: no copy, uploaded as 8-bit RGBA.
 * A page image also gets its mipmap chain, so that a hairline drawn at a
 * fraction of its size stays a line instead of breaking into dots.
 */
export function frameTexture(frame: DecodedFrame, mipmapped = false): Texture {
  const source = new BufferImageSource({
    resource: frame.pixels,
    width: frame.width,
    height: frame.height,
    format: 'rgba8unorm',
    alphaMode: 'no-premultiply-alpha',
    autoGenerateMipmaps: mipmapped,
    scaleMode: 'linear',
  });
  return new Texture({ source });
}

function isDarkTheme(): boolean {
  return globalThis.document?.documentElement.classList.contains('dark') ?? false;
}

export class PageCanvas implements CanvasKeys {
  app: Application | null = null;
  view: Container | null = null;
  pageLayer: Container | null = null;
  markupLayer: Container | null = null;
  labelLayer: Container | null = null;
  /** The selected markups with their labels, drawn live over the picture of the others, so a drag need not retake it. */
  liveLayer: Container | null = null;
  hoverLayer: Container | null = null;
  drawingLayer: Container | null = null;
  cursorLayer: Container | null = null;
  isAppReady = false;
  /** Markups drawn since the scene was built; a pure pan adds none. */
  markupsRedrawn = 0;
  /** The longest redraw slice and the longest frame (scene drawn included), in ms, since last reset. */
  longestTasks = { slice: 0, frame: 0 };
  readonly graphics = new Map<string, Graphics>();
  readonly labels = new Map<string, Text>();
  readonly labelKeys = new Map<string, Set<string>>();

  private readonly store: Store;
  private readonly dirty: MarkupDirtyTracker;
  private readonly readOnly: boolean;
  private initRunning = false;
  private disposed = false;
  /** Page images by page id; the page layer only shows them. */
  readonly pageImages = new PageTextureCache<Texture>((t) => t.destroy(true));
  /** Draws a frame when something changed; nothing is drawn otherwise. */
  readonly frames = new FrameDemand(animationFrames, () => this.drawFrame());
  private colourFilter: ColorMatrixFilter | null = null;
  private searchGraphics: Graphics | null = null;
  private autoCountLayer: Graphics | null = null;
  /** The candidate list whose overlay was last reported drawn. */
  private overlayLogged: readonly unknown[] | null = null;
  private last = { pageId: null as string | null, scale: NaN, selectionRev: -1, selected: [] as string[], markups: null as readonly Markup[] | null };
  private cullFrame = 0;
  private zoomRedraw: ReturnType<typeof setTimeout> | null = null;
  /** The markups still to be drawn for the scale a zoom rested at, a slice per task. */
  private sliced: SlicedRedraw | null = null;
  private sliceTask: ReturnType<typeof setTimeout> | null = null;
  /** The world area dashes were built for; a view outside it rebuilds the dashed markups. */
  private dashArea: Box | null = null;
  private snapshot: MarkupSnapshot | null = null;
  hitIndex: MarkupHitIndex | null = null;
  private resizeFrame = 0;
  private resizeObserver: ResizeObserver | null = null;
  private unsubscribe: (() => void) | null = null;
  private themeObserver: MutationObserver | null = null;
  private dark = isDarkTheme();
  private panning: { x: number; y: number } | null = null;
  private readonly held = new Set<string>();
  private readonly loader: PageLoader<Texture>;
  private readonly highRes: HighRes<Texture>;
  private teardownListeners: (() => void)[] = [];
  /** Outlives the renderer: a lost context rebuilds the scene, not the gesture state. */
  readonly tools: ToolManager;
  /** The right-click menu over the page. */
  readonly menu: CanvasMenu;
  /** The two compared pages, shown in place of the page layer while comparing. */
  readonly compare: CompareOverlay;
  private readonly comparePointer: ComparePointer;
  /** Markups a drag preview stands in for; their own graphics are hidden meanwhile. */
  private previewed: string[] = [];
  private readonly stopDrawingPreview: () => void;

  constructor(
    readonly host: HTMLElement,
    private readonly options: PageCanvasOptions = {},
  ) {
    this.store = options.store ?? useAppStore;
    this.dirty = options.dirty ?? markupDirtyTracker;
    this.readOnly = options.readOnly === true;
    this.tools = new ToolManager(this.store, defaultTools);
    this.menu = new CanvasMenu(this.store);
    this.compare = new CompareOverlay({
      store: this.store,
      view: () => this.view,
      pageLayer: () => this.pageLayer,
      viewScale: () => this.viewState().scale,
      requestFrame: () => this.frames.request(),
      onLoading: (on) => this.options.onCompareLoading?.(on),
      notifyError: (title) => toast.error(title),
      fetchBytes: browserFetch,
      invoke,
      makeTexture: (frame) => this.uploadedTexture(frame, false),
      destroyTexture: (t) => t.destroy(true),
    });
    this.comparePointer = new ComparePointer(this.store, () => this.viewState().scale, () => this.applyCursor());
    const select = this.tools.tool('select');
    if (select instanceof SelectTool) select.labelAt = (at) => this.labelAt(at);
    this.stopDrawingPreview = this.tools.subscribe(() => {
      this.drawToolPreview();
      this.drawPointer();
    });
    const sink: PageSink<Texture> = {
      exists: () => !!this.pageLayer && !this.pageLayer.destroyed,
      clear: () => this.clearPageLayer(),
      makeTexture: (frame) => this.uploadedTexture(frame, true),
      destroyTexture: (t) => t.destroy(true),
      show: (image) => this.showPageImage(image),
      addPart: (part) => this.addPagePart(part),
    };
    this.loader = new PageLoader<Texture>({
      fetchBytes: browserFetch,
      invoke,
      sink,
      cache: this.pageImages,
      screen: () => this.screen(),
      devicePixelRatio: () => globalThis.devicePixelRatio,
      onLoading: (on) => this.options.onLoading?.(on),
      onLoaded: () => this.fitToScreen(),
      notifyError: (title) => toast.error(title),
    });
    this.highRes = new HighRes<Texture>({
      view: () => this.viewState(),
      screen: () => this.screen(),
      pageHasContent: () => !!this.pageLayer && this.pageLayer.children.length > 0,
      devicePixelRatio: () => globalThis.devicePixelRatio,
      fetchBytes: browserFetch,
      invoke,
      makeTexture: frameTexture,
      destroyTexture: (t) => t.destroy(true),
      sharpLayer: (scale) => {
        const layer = new Container({ label: 'sharp' });
        layer.scale.set(scale);
        this.pageLayer?.addChild(layer);
        return {
          add: (texture, x, y) => {
            this.uploadAndRelease(texture);
            const sprite = new Sprite(texture);
            sprite.position.set(x, y);
            layer.addChild(sprite);
            this.frames.request();
          },
          remove: () => {
            layer.destroy({ children: true });
            this.frames.request();
          },
        };
      },
      notifyError: (title) => toast.error(title),
    });
  }

  private uploadedTexture(frame: DecodedFrame, mipmapped: boolean): Texture {
    const texture = frameTexture(frame, mipmapped);
    this.uploadAndRelease(texture);
    return texture;
  }

  /**
   * Uploads a page texture at once and lets go of its bytes, so a page is held
   * once (on the GPU) and not twice. A lost context rebuilds the scene and
   * fetches the page again. The 2-D back end draws from the bytes every frame
   * and keeps them.
   */
  private uploadAndRelease(texture: Texture): void {
    const renderer = this.app?.renderer;
    if (!renderer || renderer.name === 'canvas') return;
    renderer.texture.initSource(texture.source);
    (texture.source as { resource: unknown }).resource = null;
  }

  // ---- set-up and tear-down ----

  async initApp(): Promise<void> {
    if (this.disposed || this.app || this.initRunning) return;
    this.initRunning = true;
    for (const stale of Array.from(this.host.querySelectorAll('canvas'))) {
      console.warn('[useCanvasInit] Removing stale canvas from container');
      stale.remove();
    }
    const ratio = globalThis.devicePixelRatio || 1;
    const app = new Application();
    try {
      await app.init({
        width: Math.max(1, this.host.clientWidth),
        height: Math.max(1, this.host.clientHeight),
        backgroundAlpha: 0,
        // The screen shows pictures only (the page, the markups' picture, which
        // is smoothed where it is drawn); multisampling them would cost a
        // software renderer several times the pixels for nothing.
        antialias: false,
        resolution: ratio,
        autoDensity: true,
        preference: 'webgl',
        // frames are drawn on demand (see drawFrame), never by a ticker
        autoStart: false,
        // textures and objects are destroyed when they go; a collector would
        // also unload page images read ahead, whose bytes are let go
        gcActive: false,
      });
    } catch (error) {
      this.initRunning = false;
      console.error('[useCanvasInit] Renderer set-up failed', error);
      return;
    }
    this.initRunning = false;
    if (this.disposed) {
      app.destroy(true, { children: true });
      return;
    }
    if (this.app) {
      console.warn('[useCanvasInit] App already set by parallel init, destroying duplicate');
      app.destroy(true, { children: true });
      return;
    }
    this.app = app;
    this.host.appendChild(app.canvas);
    this.buildScene(app);
    this.listen(app, ratio);
    this.isAppReady = true;
    this.options.onReady?.(true);
    this.last = { pageId: null, scale: NaN, selectionRev: -1, selected: [], markups: null };
    this.frames.request();
    void this.loadCurrentPage();
    this.compare.showComparison();
  }

  private buildScene(app: Application): void {
    const view = new Container({ sortableChildren: true });
    const layer = (zIndex: number, extra: Partial<{ isRenderGroup: boolean }> = {}) => {
      const c = new Container({ sortableChildren: true, ...extra });
      c.zIndex = zIndex;
      view.addChild(c);
      return c;
    };
    this.pageLayer = layer(1);
    this.markupLayer = layer(10, { isRenderGroup: true });
    this.labelLayer = layer(20, { isRenderGroup: true });
    // labels take no pointer events; the hit test need not visit thousands of them
    this.labelLayer.eventMode = 'none';
    this.liveLayer = layer(16);
    this.hoverLayer = layer(25);
    this.hoverLayer.addChild(new Graphics());
    this.drawingLayer = layer(30);
    this.drawingLayer.addChild(new Graphics());
    this.cursorLayer = new Container();
    const badge = new Text({ text: '', style: { fontFamily: 'Arial', fontSize: 12, fontWeight: 'bold', fill: '#000000' } });
    this.cursorLayer.addChild(new Graphics(), new Graphics(), badge);
    this.cursorLayer.visible = false;
    this.snapshot = new MarkupSnapshot({
      renderer: app.renderer,
      layers: [this.markupLayer, this.labelLayer],
      view: () => this.viewState(),
      screen: () => this.screen(),
      devicePixelRatio: () => globalThis.devicePixelRatio,
      zoomSettling: () => this.zoomRedraw !== null || (this.sliced !== null && !this.sliced.viewDone),
      requestFrame: this.frames.request,
    });
    // in place of the markup and label layers, which it shows
    this.snapshot.sprite.zIndex = 15;
    view.addChild(this.snapshot.sprite);
    this.view = view;
    // above everything, in screen pixels, and never in the way of a press
    this.autoCountLayer = new Graphics();
    this.autoCountLayer.eventMode = 'none';
    app.stage.addChild(view, this.cursorLayer, this.autoCountLayer);
    app.stage.eventMode = 'static';
    app.stage.hitArea = app.screen;
    // nothing listens to global moves, which make every move visit every markup
    app.renderer.events.features.globalMove = false;
    this.hitIndex = new MarkupHitIndex(this.markupLayer);
    pruneHitsByIndex(app.renderer.events.rootBoundary, this.hitIndex);
    stopSystemTicker();
  }

  private listen(app: Application, ratio: number): void {
    const canvas = app.canvas;
    const on = <K extends keyof HTMLElementEventMap>(target: EventTarget, type: K | string, fn: (e: never) => void, opts?: AddEventListenerOptions) => {
      target.addEventListener(type, fn as EventListener, opts);
      this.teardownListeners.push(() => target.removeEventListener(type, fn as EventListener, opts));
    };
    on(canvas, 'wheel', (e: WheelEvent) => this.handleWheel(e), { passive: false });
    on(canvas, 'pointerdown', (e: PointerEvent) => this.onPointerDown(e));
    on(canvas, 'contextmenu', (e: MouseEvent) => this.onContextMenu(e));
    on(window, 'pointermove', (e: PointerEvent) => this.onPointerMove(e));
    on(window, 'pointerup', (e: PointerEvent) => this.onPointerUp(e));
    on(window, 'pointercancel', () => this.tools.interrupt('pointerLost'));
    on(canvas, 'pointerleave', () => this.tools.pointerLeave());
    on(canvas, 'dblclick', () => {
      if (!this.readOnly) this.tools.finish();
    });
    on(window, 'blur', () => {
      this.endPan();
      this.comparePointer.endDrag();
      this.tools.interrupt('blur');
      this.held.clear();
    });
    on(canvas, 'webglcontextlost', (e: Event) => {
      e.preventDefault();
      this.restart('[useCanvasInit] WebGL context lost');
    });
    on(canvas, 'webglcontextrestored', () => this.restart('[useCanvasInit] WebGL context restored'));
    const media = globalThis.matchMedia?.(`(resolution: ${ratio}dppx)`);
    if (media) on(media, 'change', () => this.restart('[useCanvasInit] DPR changed, re-initializing renderer'));

    this.resizeObserver = new ResizeObserver(() => this.scheduleResize());
    this.resizeObserver.observe(this.host);
    this.unsubscribe = this.store.subscribe((state, prev) => this.onStore(state, prev));
    this.themeObserver = new MutationObserver(() => this.onTheme());
    this.themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  }

  private restart(message: string): void {
    console.log(message);
    this.teardown();
    void this.initApp();
  }

  private teardown(): void {
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    cancelAnimationFrame(this.resizeFrame);
    cancelAnimationFrame(this.cullFrame);
    if (this.sliceTask) clearTimeout(this.sliceTask);
    this.sliceTask = null;
    this.sliced = null;
    this.frames.cancel();
    this.resizeFrame = 0;
    this.cullFrame = 0;
    if (this.zoomRedraw) clearTimeout(this.zoomRedraw);
    this.zoomRedraw = null;
    this.dashArea = null;
    this.snapshot?.destroy();
    this.snapshot = null;
    this.hitIndex = null;
    for (const off of this.teardownListeners.splice(0)) off();
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.themeObserver?.disconnect();
    this.themeObserver = null;
    this.loader.cancel();
    this.compare.detach();
    this.comparePointer.endDrag();
    this.highRes.dispose();
    this.clearPageLayer();
    this.pageImages.clear();
    this.graphics.clear();
    this.labels.clear();
    this.labelKeys.clear();
    this.searchGraphics = null;
    const app = this.app;
    this.app = null;
    this.view = this.pageLayer = this.markupLayer = this.labelLayer = this.liveLayer = this.hoverLayer = this.drawingLayer = this.cursorLayer = null;
    if (this.isAppReady) this.options.onReady?.(false);
    this.isAppReady = false;
    if (app) app.destroy(true, { children: true });
  }

  dispose(): void {
    this.disposed = true;
    this.stopDrawingPreview();
    this.tools.dispose();
    this.teardown();
  }

  // ---- page image ----

  private async loadCurrentPage(): Promise<void> {
    const { currentProject, currentPageId } = this.store.getState();
    const target = resolvePage(currentProject, currentPageId);
    this.highRes.setPage(target.kind === 'page' ? { pdfId: target.pdfId, index: target.index } : null);
    await this.loader.load(currentProject, currentPageId);
  }

  /** Empties the page layer; the textures stay with the page images. */
  private clearPageLayer(): void {
    const layer = this.pageLayer;
    if (layer && !layer.destroyed) {
      layer.filters = [];
      for (const child of layer.removeChildren()) child.destroy({ children: true });
    }
    this.colourFilter?.destroy();
    this.colourFilter = null;
    this.frames.request();
  }

  /** The container of the page image's sprites, first in the page layer (a sharp tile lies over it). */
  private pageImageContainer(): Container | null {
    const layer = this.pageLayer;
    if (!layer || layer.destroyed) return null;
    const existing = layer.getChildByLabel('page');
    if (existing) return existing;
    const page = new Container({ label: 'page' });
    layer.addChildAt(page, 0);
    this.applyDisplayFilter();
    return page;
  }

  private showPageImage(image: PageImage<Texture>): void {
    const page = this.pageImageContainer();
    if (!page) return;
    for (const child of page.removeChildren()) child.destroy();
    for (const part of image.parts) this.addPagePart(part);
  }

  private addPagePart(part: PlacedTexture<Texture>): void {
    const page = this.pageImageContainer();
    if (!page) return;
    const sprite = new Sprite(part.texture);
    sprite.position.set(part.x, part.y);
    sprite.setSize(part.width, part.height);
    page.addChild(sprite);
    this.frames.request();
  }

  applyDisplayFilter(): void {
    const layer = this.pageLayer;
    if (!layer) return;
    const matrix = displayMatrix(this.dark, this.store.getState().preferences.pdfMonochrome);
    if (!matrix) {
      layer.filters = [];
      this.colourFilter?.destroy();
      this.colourFilter = null;
      this.frames.request();
      return;
    }
    this.colourFilter ??= new ColorMatrixFilter();
    this.colourFilter.matrix = matrix as ColorMatrix;
    layer.filters = [this.colourFilter];
    this.frames.request();
  }

  // ---- view ----

  viewState(): ViewState {
    const v = this.view;
    return v ? { x: v.position.x, y: v.position.y, scale: v.scale.x } : { x: 0, y: 0, scale: 1 };
  }

  setView(next: ViewState): void {
    if (!this.view) return;
    this.view.position.set(next.x, next.y);
    this.view.scale.set(next.scale);
    this.frames.request();
  }

  private screen(): { width: number; height: number } {
    const s = this.app?.screen;
    return s ? { width: s.width, height: s.height } : { width: 0, height: 0 };
  }

  fitToScreen = (): void => {
    try {
      const layer = this.pageLayer;
      if (!layer || layer.children.length === 0) return;
      const b = layer.getLocalBounds();
      const next = fitView({ x: b.x, y: b.y, width: b.width, height: b.height }, this.screen());
      if (!next) return;
      this.setView(next);
      this.cullVisibleMarkups();
    } catch (error) {
      console.warn('[CanvasMap] fitToScreen error:', error);
    }
  };

  handleWheel(e: WheelEvent): void {
    e.preventDefault();
    const rect = (e.currentTarget as HTMLElement | null)?.getBoundingClientRect?.() ?? { left: 0, top: 0 };
    this.setView(wheelZoom(this.viewState(), e.deltaY, { x: e.clientX - rect.left, y: e.clientY - rect.top }));
    this.redrawWhenZoomRests();
    this.scheduleCullVisibleMarkups();
  }

  /** Redrawing every markup per wheel step would stall the zoom; it is done once the wheel rests. */
  private redrawWhenZoomRests(): void {
    if (this.zoomRedraw) clearTimeout(this.zoomRedraw);
    this.zoomRedraw = setTimeout(() => {
      this.zoomRedraw = null;
      this.cullVisibleMarkups();
    }, ZOOM_REDRAW_MS);
  }

  /** The scale markups are drawn for: the view's, except while a wheel zoom has not rested. */
  private drawScale(): number {
    return this.zoomRedraw && Number.isFinite(this.last.scale) ? this.last.scale : this.viewState().scale;
  }

  /** Panning takes the middle button and Alt with the primary one; every other press goes to the tools. */
  onPointerDown(e: PointerEvent): void {
    if (e.button === 1 || (e.button === 0 && e.altKey)) {
      e.preventDefault();
      this.panning = { x: e.clientX, y: e.clientY };
      if (this.app) this.app.canvas.style.cursor = 'grabbing';
      return;
    }
    if (this.readOnly) return;
    if (this.comparing) this.comparePointer.pointerDown(this.compareEvent(e));
    else this.tools.pointerDown(this.toolEvent(e));
  }

  private get comparing(): boolean {
    return this.store.getState().compare.active;
  }

  private compareEvent(e: PointerEvent): ComparePointerInput {
    return { world: this.worldAt(e), clientX: e.clientX, clientY: e.clientY, button: e.button, buttons: e.buttons, shiftKey: e.shiftKey };
  }

  worldAt(e: { clientX: number; clientY: number }): { x: number; y: number } {
    const rect = this.app?.canvas.getBoundingClientRect() ?? { left: 0, top: 0 };
    const v = this.viewState();
    return { x: (e.clientX - rect.left - v.x) / v.scale, y: (e.clientY - rect.top - v.y) / v.scale };
  }

  private toolEvent(e: PointerEvent): PointerInput {
    return {
      world: this.worldAt(e),
      zoom: this.viewState().scale,
      button: e.button,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
      ctrlKey: e.ctrlKey,
      metaKey: e.metaKey,
    };
  }

  /** The first shown label under a world point, with the shell or note path it belongs to. */
  private labelAt(at: Point): Hit | null {
    const v = this.viewState();
    const x = at.x * v.scale + v.x;
    const y = at.y * v.scale + v.y;
    for (const [markupId, keys] of this.labelKeys) {
      for (const key of keys) {
        const label = this.labels.get(key);
        if (!label?.visible || !label.getBounds().rectangle.contains(x, y)) continue;
        const pathIndex = pathOfLabel(markupId, key);
        return pathIndex === undefined ? { markupId } : { markupId, pathIndex };
      }
    }
    return null;
  }

  /** The page's own menu replaces the web view's. */
  private onContextMenu(e: MouseEvent): void {
    e.preventDefault();
    if (this.readOnly) return;
    void this.menu.open(this.worldAt(e), this.viewState().scale, { x: e.clientX, y: e.clientY });
  }

  private drawToolPreview(): void {
    const g = this.drawingLayer?.children[0] as Graphics | undefined;
    if (!g) return;
    const preview = this.tools.currentPreview;
    this.hideWhilePreviewed(previewedIds(preview));
    drawToolPreview(g, preview);
    if (preview) drawSelectionPreview(g, preview, { scale: this.viewState().scale, pixelsPerFoot: this.drawContext()?.pixelsPerFoot ?? 1 });
    this.frames.request();
  }

  /** The drawn crosshair while a drawing tool is active, else the tool's cursor or the arrow. */
  private drawPointer(): void {
    const layer = this.cursorLayer;
    const canvas = this.app?.canvas;
    if (!layer || !canvas || this.panning) return;
    const state = this.store.getState();
    const pixelsPerFoot = state.getPageScale(state.currentPageId ?? 'default').pixelsPerFoot;
    const model = cursorModel(this.tools, this.viewState(), pixelsPerFoot, state.preferences.measurementSystem);
    drawCursor(layer, model, this.screen(), this.dark);
    this.applyCursor();
    this.frames.request();
  }

  /**
   * The renderer picks the cursor by what the pointer is over (the hand over
   * markups); a tool's cursor, or none under the crosshair, takes the place
   * of both of its looks.
   */
  private applyCursor(): void {
    const events = this.app?.renderer.events;
    if (!events) return;
    const wanted = this.comparing ? this.comparePointer.cursor : this.tools.drawsCursor ? 'none' : this.tools.currentCursor;
    events.cursorStyles.default = wanted ?? 'inherit';
    events.cursorStyles.pointer = wanted ?? 'pointer';
    const style = events.cursorStyles[events.rootBoundary.cursor ?? 'default'];
    const cursor = typeof style === 'string' ? style : 'inherit';
    // a style write on every pointer move costs the page a style pass
    if (events.domElement.style.cursor !== cursor) events.domElement.style.cursor = cursor;
  }

  /**
   * A drag hides its markups once and retakes the picture once; each move then
   * redraws only the preview. Afterwards they are drawn again as they are now.
   */
  private hideWhilePreviewed(ids: string[]): void {
    if (ids.length === this.previewed.length && ids.every((id, i) => id === this.previewed[i])) return;
    const restored = this.previewed;
    this.previewed = ids;
    for (const id of ids) {
      const g = this.graphics.get(id);
      if (g) g.visible = false;
      for (const key of this.labelKeys.get(id) ?? []) {
        const label = this.labels.get(key);
        if (label) label.visible = false;
      }
    }
    // markups drawn live are not in the picture: hiding them needs no new one
    if (!ids.every((id) => this.isLive(id))) this.markupsChanged();
    if (restored.length > 0) {
      this.dirty.markAllDirty(restored.filter((id) => !ids.includes(id)));
      this.cullVisibleMarkups();
    }
  }

  onPointerMove(e: PointerEvent): void {
    if (!this.panning) {
      if (this.readOnly) return;
      if (this.comparing && (this.comparePointer.dragging || e.target === this.app?.canvas)) {
        this.comparePointer.pointerMove(this.compareEvent(e));
        return;
      }
      // moves off the canvas matter only to a press that is held
      if (e.target !== this.app?.canvas && e.buttons === 0) {
        if (this.tools.pointerPosition) this.tools.pointerLeave();
        return;
      }
      this.tools.pointerMove(this.toolEvent(e));
      return;
    }
    if (e.buttons === 0) {
      this.endPan();
      return;
    }
    const v = this.viewState();
    this.setView({ ...v, x: v.x + e.clientX - this.panning.x, y: v.y + e.clientY - this.panning.y });
    this.panning = { x: e.clientX, y: e.clientY };
    this.scheduleCullVisibleMarkups();
  }

  onPointerUp(e: PointerEvent): void {
    if (this.endPan() || this.readOnly) return;
    if (this.comparing) this.comparePointer.endDrag();
    else this.tools.pointerUp(this.toolEvent(e));
  }

  /** Answers whether a pan was running. */
  private endPan(): boolean {
    if (!this.panning) return false;
    this.panning = null;
    this.drawPointer();
    return true;
  }

  /** While W, A, S or D is held the view pans on every frame. */
  pressPanKey(key: string): void {
    this.held.add(key);
    this.frames.request();
  }

  releasePanKey(key: string): void {
    this.held.delete(key);
  }

  fitPage(): void {
    this.fitToScreen();
  }

  /** One frame: the held view keys step the view (and ask for the next frame), then the scene is drawn. */
  private drawFrame(): void {
    if (!this.app) return;
    const start = performance.now();
    if (this.held.size > 0) {
      const { dx, dy } = wasdShift(this.held);
      if (dx !== 0 || dy !== 0) {
        const v = this.viewState();
        this.setView({ ...v, x: v.x + dx, y: v.y + dy });
        this.scheduleCullVisibleMarkups();
      }
    }
    this.highRes.tick();
    this.drawAutoCountCandidates();
    this.choosePrefiltered();
    this.app.render();
    this.longestTasks.frame = Math.max(this.longestTasks.frame, performance.now() - start);
  }

  /**
   * Zoomed out below the preview's own density, the preview is drawn in
   * place of the sharp image: the core's antialiasing keeps hairlines whole
   * where a sharp image shrunk ten times would leave a faint, broken trace.
   */
  private choosePrefiltered(): void {
    const layer = this.pageLayer;
    const page = layer?.getChildByLabel('page');
    const key = this.loader.currentPage;
    const preview = key ? this.pageImages.previewOf(key)?.parts[0] : undefined;
    let overlay = layer?.getChildByLabel('prefiltered') as Sprite | null | undefined;
    const sharpShown = !!page && page.children.length > 0 && (page.children[0] as Sprite).texture !== preview?.texture;
    const use = !!preview && sharpShown && showsPreview(this.viewState().scale, globalThis.devicePixelRatio, preview.texture.width / preview.width);
    if (use && layer && !overlay) {
      overlay = new Sprite();
      overlay.label = 'prefiltered';
      layer.addChildAt(overlay, layer.getChildIndex(page!) + 1);
    }
    if (overlay) {
      if (use && overlay.texture !== preview.texture) {
        overlay.texture = preview.texture;
        overlay.position.set(preview.x, preview.y);
        overlay.setSize(preview.width, preview.height);
      }
      overlay.visible = use;
    }
    if (page) page.renderable = !use;
  }

  /** The automatic count's candidates on this page, redrawn with the view on every drawn frame. */
  private drawAutoCountCandidates(): void {
    const layer = this.autoCountLayer;
    if (!layer) return;
    const state = this.store.getState();
    const candidates = state.isAutoCountActive ? state.autoCountCandidates.filter((c) => c.pageId === state.currentPageId) : [];
    layer.visible = candidates.length > 0;
    if (!layer.visible) {
      this.overlayLogged = null;
      return;
    }
    const view = this.viewState();
    const screen = this.screen();
    const stats = drawAutoCountOverlay(layer, candidates, view, screen);
    if (this.overlayLogged === state.autoCountCandidates) return;
    this.overlayLogged = state.autoCountCandidates;
    console.info('[AutoCount] overlay:drawn', {
      pageId: state.currentPageId,
      candidates: candidates.length,
      onScreen: stats.onScreen,
      zoom: view.scale,
      layerOrder: this.app?.stage.children.indexOf(layer),
      bounds: stats.bounds,
      canvas: { width: screen.width, height: screen.height },
    });
  }

  private scheduleResize(): void {
    if (this.resizeFrame) return;
    this.resizeFrame = requestAnimationFrame(() => {
      this.resizeFrame = 0;
      const width = this.host.clientWidth;
      const height = this.host.clientHeight;
      if (!this.app || width === 0 || height === 0) return;
      this.app.renderer.resize(width, height);
      this.app.stage.hitArea = this.app.screen;
      this.frames.request();
      this.cullVisibleMarkups();
    });
  }

  // ---- store and redraw ----

  private onStore(state: AppState, prev: AppState): void {
    this.compare.onStore(state, prev);
    if (state.compare.alignmentMode !== prev.compare.alignmentMode) this.applyCursor();
    if (state.currentPageId !== prev.currentPageId || state.currentProject?.id !== prev.currentProject?.id) {
      void this.loadCurrentPage();
    }
    if (state.preferences.pdfMonochrome !== prev.preferences.pdfMonochrome) this.applyDisplayFilter();
    if (state.activeTool !== prev.activeTool || state.interactionMode !== prev.interactionMode) this.drawPointer();
    if (state.preferences.measurementSystem !== prev.preferences.measurementSystem) this.markPageDirty();
    if (state.searchHighlights !== prev.searchHighlights) this.drawSearchHits(state.searchHighlights);
    if (state.documentRevisions !== prev.documentRevisions) this.reloadChangedDocuments(state.documentRevisions, prev.documentRevisions);
    if (state.autoCountCandidates !== prev.autoCountCandidates || state.isAutoCountActive !== prev.isAutoCountActive) this.frames.request();
    if (
      state.currentProject?.markups !== prev.currentProject?.markups ||
      state.currentProject?.pageMetadata !== prev.currentProject?.pageMetadata ||
      state.selectedMarkupIds !== prev.selectedMarkupIds ||
      state.selectedPointIndices !== prev.selectedPointIndices ||
      state.selectedShapeIndices !== prev.selectedShapeIndices ||
      state.preferences.measurementSystem !== prev.preferences.measurementSystem
    ) {
      this.cullAfterAction();
    }
  }

  /** A document's file changed: its images are dropped, and the page on screen is loaded afresh. */
  private reloadChangedDocuments(now: Record<string, number>, before: Record<string, number>): void {
    const changed = Object.keys(now).filter((id) => now[id] !== before[id]);
    const shown = this.loader.currentPage;
    const showsChanged = shown !== null && changed.some((id) => shown.startsWith(id + ':'));
    if (showsChanged) this.loader.cancel();
    for (const id of changed) this.pageImages.forgetDocument(id);
    if (showsChanged) void this.loadCurrentPage();
  }

  private onTheme(): void {
    const dark = isDarkTheme();
    if (dark === this.dark) return;
    this.dark = dark;
    this.applyDisplayFilter();
    this.markPageDirty();
    this.cullVisibleMarkups();
  }

  private pageMarkups(state: AppState, pageId: string): Markup[] {
    const list = state.currentProject?.markups?.[pageId];
    return Array.isArray(list) ? list : [];
  }

  private markPageDirty(): void {
    const state = this.store.getState();
    this.dirty.markAllDirty(this.pageMarkups(state, state.currentPageId ?? 'default').map((m) => m.id));
  }

  private cullQueued = false;

  /** Store actions mark what changed after they set the state: the pass waits for the action to end. */
  private cullAfterAction(): void {
    if (this.cullQueued) return;
    this.cullQueued = true;
    queueMicrotask(() => {
      this.cullQueued = false;
      this.cullVisibleMarkups();
    });
  }

  scheduleCullVisibleMarkups = (): void => {
    if (this.cullFrame) return;
    this.cullFrame = requestAnimationFrame(() => {
      this.cullFrame = 0;
      this.cullVisibleMarkups();
    });
  };

  drawContext(): DrawContext | null {
    if (!this.markupLayer || !this.labelLayer) return null;
    const state = this.store.getState();
    const pageId = state.currentPageId ?? 'default';
    return {
      markupLayer: this.markupLayer,
      labelLayer: this.labelLayer,
      graphics: this.graphics,
      labels: this.labels,
      labelKeys: this.labelKeys,
      viewScale: this.drawScale(),
      pixelsPerFoot: state.getPageScale(pageId).pixelsPerFoot,
      system: state.preferences.measurementSystem,
      dark: this.dark,
      visible: this.dashArea ?? visibleWorld(this.viewState(), this.screen()),
    };
  }

  cullVisibleMarkups = (): void => {
    const state = this.store.getState();
    if (!this.app || !this.view || !this.markupLayer || !state.currentProject) return;
    const pageId = state.currentPageId ?? 'default';
    const markups = this.pageMarkups(state, pageId);
    const scale = this.drawScale();
    // a new page is drawn at once; a new scale of the same page a slice per task
    const rescaled = scale !== this.last.scale && pageId === this.last.pageId;
    if (state.selectionRev !== this.last.selectionRev) {
      this.dirty.markAllDirty(this.last.selected);
      this.dirty.markAllDirty(state.selectedMarkupIds);
    }
    if (pageId !== this.last.pageId) this.dirty.markAllDirty(markups.map((m) => m.id));
    // A legend lists the page's quantities: any change on the page redraws it.
    const legend = markups.find((m) => m.type === 'legend');
    if (legend && markups.some((m) => this.dirty.isDirty(m.id))) this.dirty.markDirty(legend.id);
    this.followDashArea(markups, scale !== this.last.scale);
    if (rescaled) this.startSlicedRedraw(markups, scale);
    const ctx = this.drawContext();
    const selected = new Set(state.selectedMarkupIds);
    let changed = 0;
    let redrawn = 0;
    for (const m of markups) {
      const stale = this.dirty.isDirty(m.id) || !this.graphics.has(m.id) || (scale !== this.last.scale && !rescaled);
      if (!stale) continue;
      updateMarkupGraphics(ctx, m, selected.has(m.id), state.selectedPointIndices[m.id], state.selectedShapeIndices[m.id], markups);
      this.markupsRedrawn++;
      redrawn++;
      // the live layer is drawn every frame: its markups leave the picture as it is
      if (!selected.has(m.id) || !this.isLive(m.id)) changed++;
    }
    changed += this.placeSelected([...this.last.selected, ...state.selectedMarkupIds], selected);
    this.dirty.clearDirty();
    // the page's list is replaced on every change, so the same list has nothing to sweep
    if (markups !== this.last.markups || pageId !== this.last.pageId) changed += this.dropObjectsOffPage(markups);
    this.last = { pageId, scale, selectionRev: state.selectionRev, selected: [...state.selectedMarkupIds], markups };
    if (changed > 0) this.markupsChanged();
    else if (redrawn > 0) this.frames.request();
  };

  /** Whether markups are still being drawn for the scale the last zoom rested at. */
  get redrawPending(): boolean {
    return this.sliced !== null;
  }

  private startSlicedRedraw(markups: readonly Markup[], scale: number): void {
    const view = this.viewState();
    const picture = expandBox(visibleWorld(view, this.screen()), SNAPSHOT_MARGIN);
    // symbols and labels reach beyond their points
    const reach = 100 / scale;
    const box = { x: picture.x - reach, y: picture.y - reach, width: picture.width + 2 * reach, height: picture.height + 2 * reach };
    const waiting = markups.filter((m) => !this.dirty.isDirty(m.id) && this.graphics.has(m.id));
    const { order, inView } = visibleFirst(waiting, box);
    this.sliced = new SlicedRedraw(scale, order, inView);
    this.scheduleSlice();
  }

  /** Slices run as tasks of their own, not per frame, so a slow frame rate does not slow the redraw. */
  private scheduleSlice(): void {
    if (this.sliceTask) return;
    this.sliceTask = setTimeout(() => {
      this.sliceTask = null;
      this.runSlice();
    }, 0);
  }

  private runSlice(): void {
    const job = this.sliced;
    const state = this.store.getState();
    const pageId = state.currentPageId ?? 'default';
    if (!job || !this.app) return;
    if (pageId !== this.last.pageId || job.scale !== this.last.scale) {
      this.sliced = null;
      return;
    }
    const markups = this.pageMarkups(state, pageId);
    const byId = new Map(markups.map((m) => [m.id, m]));
    const ctx = this.drawContext();
    const selected = new Set(state.selectedMarkupIds);
    const viewWasDone = job.viewDone;
    const start = performance.now();
    job.runSlice(
      (id) => {
        const m = byId.get(id);
        if (!m) return;
        updateMarkupGraphics(ctx, m, selected.has(id), state.selectedPointIndices[id], state.selectedShapeIndices[id], markups);
        this.markupsRedrawn++;
        this.buildGeometry(id);
      },
      () => performance.now(),
    );
    this.longestTasks.slice = Math.max(this.longestTasks.slice, performance.now() - start);
    if (job.done) {
      this.sliced = null;
      this.markupsChanged();
      return;
    }
    // the picture is taken again as soon as what it shows is drawn
    if (!viewWasDone && job.viewDone) this.markupsChanged();
    this.scheduleSlice();
  }

  /**
   * Turns a markup's drawing into triangles now, inside its slice, instead
   * of all at once in the next picture.
   */
  private buildGeometry(id: string): void {
    const g = this.graphics.get(id);
    const system = (this.app?.renderer as { graphicsContext?: { updateGpuContext(context: unknown): unknown } } | undefined)?.graphicsContext;
    if (g?.visible && system) system.updateGpuContext(g.context);
  }

  private isLive(id: string): boolean {
    const g = this.graphics.get(id);
    return !!g && g.parent === this.liveLayer;
  }

  /** Moves the selected markups and their labels into the live layer and the others back; answers how many moved. */
  private placeSelected(ids: readonly string[], selected: ReadonlySet<string>): number {
    if (!this.liveLayer || !this.markupLayer || !this.labelLayer) return 0;
    let moved = 0;
    const place = (object: Container | undefined, target: Container) => {
      if (!object || object.parent === target) return;
      target.addChild(object);
      // the picture culled it by its own area; the live layer is drawn whole, and the picture culls afresh
      object.culled = false;
      moved++;
    };
    for (const id of new Set(ids)) {
      const live = selected.has(id);
      place(this.graphics.get(id), live ? this.liveLayer : this.markupLayer);
      // a label made since the last pass starts in the label layer
      for (const key of this.labelKeys.get(id) ?? []) place(this.labels.get(key), live ? this.liveLayer : this.labelLayer);
    }
    return moved;
  }

  /** The picture and the hit index no longer match the markup layer. */
  private markupsChanged(): void {
    this.snapshot?.invalidate();
    this.hitIndex?.invalidate();
    this.frames.request();
  }

  /** Destroys the graphics and labels of markups no longer on the page; answers how many. */
  private dropObjectsOffPage(markups: readonly Markup[]): number {
    const onPage = new Set(markups.map((m) => m.id));
    let dropped = 0;
    for (const [id, g] of this.graphics) {
      if (onPage.has(id)) continue;
      g.destroy();
      this.graphics.delete(id);
      dropped++;
    }
    return dropped + dropLabelsExcept(this, onPage);
  }

  /**
   * Dashes are built only around the screen (a dotted edge at zoom 20 would
   * need tens of thousands). Once the view leaves that area, the dashed
   * markups are built again around the new view.
   */
  private followDashArea(markups: readonly Markup[], redrawingAll: boolean): void {
    const visible = visibleWorld(this.viewState(), this.screen());
    if (!redrawingAll && this.dashArea && boxContains(this.dashArea, visible)) return;
    this.dashArea = expandBox(visible, 1);
    if (redrawingAll) return;
    for (const m of markups) if (dashPatternOf(m.properties?.lineType)) this.dirty.markDirty(m.id);
  }

  drawSearchHits(hits: readonly Quad[]): void {
    this.markupsChanged();
    this.searchGraphics?.destroy();
    this.searchGraphics = null;
    if (!this.markupLayer || hits.length === 0) return;
    const scale = this.viewState().scale;
    const g = new Graphics();
    g.zIndex = 600;
    for (const q of hits) {
      g.poly([...q.ul, ...q.ur, ...q.lr, ...q.ll])
        .fill({ color: '#FFFF00', alpha: 0.35 })
        .stroke({ width: 2 / scale, color: '#FF8800', alpha: 0.9 });
    }
    this.markupLayer.addChild(g);
    this.searchGraphics = g;
    const next = searchHitsView(hits, this.screen());
    if (next) this.setView(next);
    this.cullVisibleMarkups();
  }

  get isReadOnly(): boolean {
    return this.readOnly;
  }
}

/**
 * The renderer's own housekeeping ticker (its pointer-over refresh and
 * collector timers) would run a frame callback forever; nothing of ours
 * needs it, and an idle page must cost nothing.
 */
function stopSystemTicker(): void {
  Ticker.system.autoStart = false;
  Ticker.system.stop();
}
