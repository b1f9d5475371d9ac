// The page canvas: a pixi scene living outside React. This is where its
// layers are made and joined: the view, the page image, the markups, the
// overlays and the input. Each layer owns its job; here they are built on a
// renderer, wired to the store, drawn a frame at a time, and torn down.
import { Container, type Application, type Texture } from 'pixi.js';
import type { CanvasKeys } from '../ui/action';
import { coreChannel } from '../platform/coreCommands';
import { toast } from '../platform/notices';
import { useAppStore } from '../store/appStore';
import { markupDirtyTracker, type MarkupDirtyTracker } from '../store/markupIndexSync';
import type { AppState } from '../store/storeTypes';
import { CanvasMenu } from '../tools/select/contextMenu';
import { SelectTool } from '../tools/select/selectTool';
import { ToolManager } from '../tools/toolManager';
import { defaultTools } from '../tools/toolSet';
import { FrameDemand, animationFrames } from './frameDemand';
import { CanvasInput } from './input/canvasInput';
import { PointerFeedback } from './input/pointerFeedback';
import { MarkupScene } from './markups/markupScene';
import { AutoCountLayer } from './overlays/autoCountLayer';
import { CompareOverlay } from './overlays/compare/compareOverlay';
import { ComparePointer } from './overlays/compare/comparePointer';
import { SearchHits } from './overlays/searchHits';
import { PageImageLayer } from './pageImages/pageImageLayer';
import { browserFetch } from './pageImages/frameFetch';
import type { PageImage } from './pageImages/pageTextureCache';
import { createRenderer, prepareStage, warmUpPageDrawing } from './renderer';
import { ViewController } from './view/viewController';
import type { Size, ViewState } from '../model/viewMath';

export interface PageCanvasOptions {
  readOnly?: boolean;
  store?: typeof useAppStore;
  dirty?: MarkupDirtyTracker;
  onLoading?(loading: boolean): void;
  /** The comparison's two pages are loading. */
  onCompareLoading?(loading: boolean): void;
  onReady?(ready: boolean): void;
}

function isDarkTheme(): boolean {
  return globalThis.document?.documentElement.classList.contains('dark') ?? false;
}

const ratio = () => globalThis.devicePixelRatio;

/** The longest a rested zoom waits for the sharp tiles before it redraws the markups. */
const SHARP_FIRST_MS = 400;

export class PageCanvas implements CanvasKeys {
  app: Application | null = null;
  /** The container that moves with the view; every world layer is inside it. */
  view: Container | null = null;
  isAppReady = false;
  /** The longest redraw slice and the longest frame (scene drawn included), in ms, since last reset. */
  longestTasks = { slice: 0, frame: 0 };
  /** Draws a frame when something changed; nothing is drawn otherwise. */
  readonly frames = new FrameDemand(animationFrames, () => this.drawFrame());
  readonly viewport: ViewController;
  readonly pages: PageImageLayer;
  readonly markups: MarkupScene;
  readonly searchHits: SearchHits;
  readonly autoCount: AutoCountLayer;
  /** The two compared pages, shown in place of the page layer while comparing. */
  readonly compare: CompareOverlay;
  /** Outlives the renderer: a lost context rebuilds the scene, not the gesture state. */
  readonly tools: ToolManager;
  /** The right-click menu over the page. */
  readonly menu: CanvasMenu;
  private readonly comparePointer: ComparePointer;
  private readonly input: CanvasInput;
  private readonly pointer: PointerFeedback;
  private readonly store: typeof useAppStore;
  private dark = isDarkTheme();
  private initRunning = false;
  private disposed = false;
  private resizeFrame = 0;
  /** A rested zoom waits for the sharp tiles in view before it redraws the markups. */
  private sharpWait: (() => void) | null = null;
  private readonly lifeCycle: (() => void)[] = [];
  private readonly stopToolFeedback: () => void;

  constructor(
    readonly host: HTMLElement,
    private readonly options: PageCanvasOptions = {},
  ) {
    const store = (this.store = options.store ?? useAppStore);
    const readOnly = options.readOnly === true;
    const view = () => this.viewport.state();
    const screen = () => this.screen();
    const dark = () => this.dark;
    const comparing = () => store.getState().compare.active;
    this.tools = new ToolManager(store, defaultTools);
    this.menu = new CanvasMenu(store);
    this.viewport = new ViewController({
      changed: (next) => {
        this.frames.request();
        this.pointer.viewChanged(next);
      },
      moved: () => this.markups.scheduleCullVisibleMarkups(),
      zoomRested: () => this.redrawOnceSharp(),
    });
    this.pages = new PageImageLayer({
      store,
      renderer: () => this.app?.renderer ?? null,
      view,
      screen,
      devicePixelRatio: ratio,
      dark,
      requestFrame: this.frames.request,
      onLoading: (on) => options.onLoading?.(on),
      onLoaded: () => this.fitToScreen(),
    });
    this.markups = new MarkupScene({
      store,
      dirty: options.dirty ?? markupDirtyTracker,
      view,
      screen,
      devicePixelRatio: ratio,
      dark,
      zoomRestPending: () => this.viewport.zoomRestPending || this.sharpWait !== null,
      requestFrame: this.frames.request,
      onSlice: (ms) => (this.longestTasks.slice = Math.max(this.longestTasks.slice, ms)),
      tilesWaiting: () => this.pages.highRes.loading,
    });
    this.searchHits = new SearchHits({
      host: this.markups,
      ready: () => this.isAppReady,
      view,
      screen,
      setView: (next) => this.viewport.setView(next),
      redraw: () => this.markups.cullVisibleMarkups(),
    });
    this.autoCount = new AutoCountLayer({ store, view, screen, requestFrame: this.frames.request });
    this.compare = new CompareOverlay({
      store,
      view: () => this.view,
      pageLayer: () => this.pages.layer,
      viewState: view,
      screen,
      devicePixelRatio: ratio,
      requestFrame: this.frames.request,
      onLoading: (on) => options.onCompareLoading?.(on),
      notifyError: (title) => toast.error(title),
      pageImages: this.pages.images,
      imageSource: () => this.pages.loader,
      tileFetch: { fetchBytes: browserFetch, core: coreChannel, makeTexture: (frame) => this.pages.texture(frame, false) },
    });
    this.comparePointer = new ComparePointer(
      store,
      () => view().scale,
      () => this.pointer.applyCursor(),
    );
    this.pointer = new PointerFeedback({
      store,
      tools: this.tools,
      comparePointer: this.comparePointer,
      view,
      screen,
      dark,
      panning: () => this.viewport.panning,
      comparing,
      hideWhilePreviewed: (ids) => this.markups.hideWhilePreviewed(ids),
    });
    this.input = new CanvasInput({
      view: this.viewport,
      tools: this.tools,
      comparePointer: this.comparePointer,
      menu: this.menu,
      readOnly,
      comparing,
      panStarted: () => this.pointer.panStarted(),
      panEnded: () => this.pointer.panEnded(),
    });
    const select = this.tools.tool('select');
    if (select instanceof SelectTool) select.labelAt = (at) => this.markups.labelAt(at);
    this.stopToolFeedback = this.tools.subscribe(() => this.pointer.toolsChanged());
  }

  // ---- set-up and tear-down ----

  async initApp(): Promise<void> {
    if (this.disposed || this.app || this.initRunning) return;
    this.initRunning = true;
    for (const stale of Array.from(this.host.querySelectorAll('canvas'))) {
      console.warn('[useCanvasInit] Removing stale canvas from container');
      stale.remove();
    }
    const atRatio = ratio() || 1;
    const app = await createRenderer(this.host, atRatio);
    this.initRunning = false;
    if (!app) return;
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
    this.listen(app, atRatio);
    try {
      warmUpPageDrawing(app);
    } catch (error) {
      console.warn('[useCanvasInit] Drawing ahead of the first page failed; the first page builds what it needs', error);
    }
    this.isAppReady = true;
    this.options.onReady?.(true);
    this.frames.request();
    void this.pages.loadCurrentPage();
    this.compare.showComparison();
  }

  /** The layers in the view container sort by their order: page 1, compare 2, markups 10 to 20. */
  private buildScene(app: Application): void {
    const view = new Container({ sortableChildren: true });
    this.view = view;
    this.pages.attach(view);
    this.markups.attach(app, view);
    this.viewport.attach(view);
    app.stage.addChild(view);
    this.autoCount.attach(app.stage);
    prepareStage(app);
    this.input.attach(app.canvas);
    this.pointer.attach(this.host, app.renderer.events);
  }

  private listen(app: Application, atRatio: number): void {
    const on = (target: EventTarget, type: string, fn: (e: Event) => void) => {
      target.addEventListener(type, fn);
      this.lifeCycle.push(() => target.removeEventListener(type, fn));
    };
    on(app.canvas, 'webglcontextlost', (e) => {
      e.preventDefault();
      this.restart('[useCanvasInit] WebGL context lost');
    });
    on(app.canvas, 'webglcontextrestored', () => this.restart('[useCanvasInit] WebGL context restored'));
    const media = globalThis.matchMedia?.(`(resolution: ${atRatio}dppx)`);
    if (media) on(media, 'change', () => this.restart('[useCanvasInit] DPR changed, re-initializing renderer'));
    const resizes = new ResizeObserver(() => this.scheduleResize());
    resizes.observe(this.host);
    this.lifeCycle.push(() => resizes.disconnect());
    this.lifeCycle.push(this.store.subscribe((state, prev) => this.onStore(state, prev)));
    const theme = new MutationObserver(() => this.onTheme());
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    this.lifeCycle.push(() => theme.disconnect());
  }

  private restart(message: string): void {
    console.log(message);
    this.teardown();
    void this.initApp();
  }

  private teardown(): void {
    for (const off of this.lifeCycle.splice(0)) off();
    this.sharpWait?.();
    this.sharpWait = null;
    cancelAnimationFrame(this.resizeFrame);
    this.resizeFrame = 0;
    this.frames.cancel();
    this.input.detach();
    this.pointer.detach();
    this.viewport.detach();
    this.compare.detach();
    this.pages.detach();
    this.markups.detach();
    this.searchHits.detach();
    this.autoCount.detach();
    const app = this.app;
    this.app = null;
    this.view = null;
    if (this.isAppReady) this.options.onReady?.(false);
    this.isAppReady = false;
    if (app) app.destroy(true, { children: true });
  }

  dispose(): void {
    this.disposed = true;
    this.stopToolFeedback();
    this.tools.dispose();
    this.teardown();
  }

  private screen(): Size {
    const s = this.app?.screen;
    return s ? { width: s.width, height: s.height } : { width: 0, height: 0 };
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
      this.pointer.resized(this.screen());
      this.frames.request();
      this.markups.cullVisibleMarkups();
    });
  }

  /**
   * Redrawing the markups for a new scale holds the page's thread for a
   * while; the sharp tiles of the view come first, the markups meanwhile
   * shown scaled as during the zoom.
   */
  private redrawOnceSharp(): void {
    this.sharpWait?.();
    this.sharpWait = null;
    this.sharpWait = this.pages.afterViewSharp(() => {
      this.sharpWait = null;
      this.markups.cullVisibleMarkups();
    }, SHARP_FIRST_MS);
  }

  // ---- store, theme and frames ----

  private onStore(state: AppState, prev: AppState): void {
    this.compare.onStore(state, prev);
    this.pointer.onStore(state, prev);
    this.pages.onStore(state, prev);
    this.markups.onStore(state, prev);
    this.searchHits.onStore(state, prev);
    this.autoCount.onStore(state, prev);
  }

  private onTheme(): void {
    const dark = isDarkTheme();
    if (dark === this.dark) return;
    this.dark = dark;
    this.pages.applyDisplayFilter();
    this.markups.onTheme();
    this.pointer.themeChanged(dark);
  }

  /** One frame: the held view keys step the view (and ask for the next frame), the layers get ready, the scene is drawn. */
  private drawFrame(): void {
    if (!this.app) return;
    const start = performance.now();
    this.viewport.step();
    this.pages.beforeFrame();
    this.compare.beforeFrame();
    this.autoCount.beforeFrame();
    this.app.render();
    this.longestTasks.frame = Math.max(this.longestTasks.frame, performance.now() - start);
  }

  // ---- the view, for the keys and the canvas component ----

  fitToScreen = (): void => {
    try {
      const bounds = this.pages.bounds();
      if (bounds && this.viewport.fit(bounds, this.screen())) this.markups.cullVisibleMarkups();
    } catch (error) {
      console.warn('[CanvasMap] fitToScreen error:', error);
    }
  };

  pressPanKey(key: string): void {
    this.viewport.pressKey(key);
    this.frames.request();
  }

  releasePanKey(key: string): void {
    this.viewport.releaseKey(key);
  }

  fitPage(): void {
    this.fitToScreen();
  }

  // ---- what the end-to-end suites and benchmarks read ----

  viewState(): ViewState {
    return this.viewport.state();
  }
  setView(next: ViewState): void {
    this.viewport.setView(next);
  }
  handleWheel(e: WheelEvent): void {
    this.input.wheel(e);
  }
  get zoomRedraw() {
    return this.viewport.zoomRest;
  }
  get pageLayer() {
    return this.pages.layer;
  }
  get pageImages() {
    return this.pages.images;
  }
  get loader() {
    return this.pages.loader;
  }
  get highRes() {
    return this.pages.highRes;
  }
  showPageImage(image: PageImage<Texture>): void {
    this.pages.show(image);
  }
  get graphics() {
    return this.markups.graphics;
  }
  get labels() {
    return this.markups.labels;
  }
  get labelKeys() {
    return this.markups.labelKeys;
  }
  get markupLayer() {
    return this.markups.markupLayer;
  }
  get labelLayer() {
    return this.markups.labelLayer;
  }
  get liveLayer() {
    return this.markups.liveLayer;
  }
  get snapshot() {
    return this.markups.snapshot;
  }
  get markupsRedrawn() {
    return this.markups.markupsRedrawn;
  }
  get last() {
    return this.markups.last;
  }
  get sliced() {
    return this.markups.sliced;
  }
  /** A redraw is still to come: scheduled, under way, or waiting for the sharp tiles of a rested zoom. */
  get redrawPending() {
    return this.sharpWait !== null || this.markups.redrawPending;
  }
  readonly cullVisibleMarkups = () => this.markups.cullVisibleMarkups();
  readonly scheduleCullVisibleMarkups = () => this.markups.scheduleCullVisibleMarkups();
  get pointerOverlay() {
    return this.pointer.overlay;
  }
}
