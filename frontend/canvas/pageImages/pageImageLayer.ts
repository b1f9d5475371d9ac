// The page image on the canvas: draws the current page for the view. It asks
// the loader for the page, shows its image at fit (or, without a screen, its
// whole zoom-3 image), lays the tiles of a closer view's level over it, and
// carries the display colour filter (dark theme, monochrome).
import { BufferImageSource, ColorMatrixFilter, Container, Sprite, Texture, type ColorMatrix, type Renderer } from 'pixi.js';
import { coreChannel } from '../../platform/coreCommands';
import { toast } from '../../platform/notices';
import type { AppState } from '../../store/storeTypes';
import { displayMatrix, type Size, type ViewState } from '../../model/viewMath';
import { HighRes, type SharpLayer } from './highRes';
import { browserFetch } from './frameFetch';
import { PageBoundsMemo } from './pageBounds';
import { PageLoader, resolvePage, type PageSink } from './pageLoader';
import { PageTextureCache, type PageImage, type PlacedTexture } from './pageTextureCache';
import type { DecodedFrame } from './rgbaFrame';
import type { Box } from '../../project/rect';
import { WORLD_UNITS_PER_POINT } from '../../model/units';
import { parsePageId } from '../../project/projectTypes';

/**
 * A texture over the frame's own bytes: no copy, uploaded as 8-bit RGBA.
 * A page image also gets its mipmap chain, so that a hairline drawn at a
 * fraction of its size stays a line instead of breaking into dots.
 */
/** How often a wait for the sharp tiles looks again. */
const SHARP_POLL_MS = 16;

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

/** The frame drawn in the next animation frame has been presented by the one after it. */
const afterDrawn = () => new Promise<void>((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn())));

export interface PageImageLayerDeps {
  store: { getState(): AppState };
  renderer(): Renderer | null;
  view(): ViewState;
  screen(): Size;
  devicePixelRatio(): number;
  dark(): boolean;
  requestFrame(): void;
  onLoading(loading: boolean): void;
  /** A page was shown for the first time: the view fits it. */
  onLoaded(): void;
}

export class PageImageLayer {
  layer: Container | null = null;
  /** Page images by page id; the layer only shows them. */
  readonly images = new PageTextureCache<Texture>((t) => t.destroy(true));
  readonly loader: PageLoader<Texture>;
  /** The sharp tile of a still zoom. */
  readonly highRes: HighRes<Texture>;
  private colourFilter: ColorMatrixFilter | null = null;
  /** The loader and the sharp tiles ask for a page's bounds together; the core is asked once. */
  private readonly pageBounds = new PageBoundsMemo(coreChannel);

  constructor(private readonly deps: PageImageLayerDeps) {
    const sink: PageSink<Texture> = {
      exists: () => !!this.layer && !this.layer.destroyed,
      clear: () => this.clear(),
      makeTexture: (frame, drawnSmaller) => this.texture(frame, drawnSmaller),
      destroyTexture: (t) => t.destroy(true),
      show: (image) => this.show(image),
      addPart: (part) => this.addPart(part),
    };
    this.loader = new PageLoader<Texture>({
      fetchBytes: browserFetch,
      core: this.pageBounds,
      sink,
      cache: this.images,
      screen: deps.screen,
      devicePixelRatio: deps.devicePixelRatio,
      onLoading: deps.onLoading,
      onLoaded: deps.onLoaded,
      afterDrawn,
      onPresented: (page) => deps.store.getState().pageShown(page),
      notifyError: (title) => toast.error(title),
    });
    this.highRes = new HighRes<Texture>({
      view: deps.view,
      screen: deps.screen,
      // a hidden layer (the comparison shows in its place) asks for no tiles
      pageHasContent: () => !!this.layer && this.layer.visible && this.layer.children.length > 0,
      baseZoom: () => this.baseZoom(),
      devicePixelRatio: deps.devicePixelRatio,
      fetchBytes: browserFetch,
      core: this.pageBounds,
      makeTexture: frameTexture,
      destroyTexture: (t) => t.destroy(true),
      tiles: this.images,
      afterDrawn,
      sharpLayer: (scale) => this.sharpLayer(scale),
      notifyError: (title) => toast.error(title),
    });
  }

  /** The layer sits first in the view container; everything else is drawn over the page. */
  attach(view: Container): void {
    const layer = new Container({ sortableChildren: true });
    layer.zIndex = 1;
    view.addChild(layer);
    this.layer = layer;
  }

  /** Stops the loads and lets go of every texture: they go with the renderer. */
  detach(): void {
    this.loader.cancel();
    this.highRes.dispose();
    this.clear();
    this.images.clear();
    this.layer = null;
  }

  onStore(state: AppState, prev: AppState): void {
    if (state.pageOpening !== prev.pageOpening) this.preload(state.pageOpening);
    if (state.currentPageId !== prev.currentPageId || state.currentProject?.id !== prev.currentProject?.id) void this.loadCurrentPage();
    if (state.preferences.pdfMonochrome !== prev.preferences.pdfMonochrome) this.applyDisplayFilter();
    if (state.documentRevisions !== prev.documentRevisions) this.reloadChangedDocuments(state.documentRevisions, prev.documentRevisions);
  }

  /** Called before every drawn frame. */
  beforeFrame(): void {
    this.highRes.tick();
  }

  /** The page's bounds in world units, or null while no page is shown. */
  bounds(): Box | null {
    const layer = this.layer;
    if (!layer || layer.children.length === 0) return null;
    const b = layer.getLocalBounds();
    return { x: b.x, y: b.y, width: b.width, height: b.height };
  }

  async loadCurrentPage(): Promise<void> {
    const { currentProject, currentPageId } = this.deps.store.getState();
    const target = resolvePage(currentProject, currentPageId);
    this.highRes.setPage(target.kind === 'page' ? { pdfId: target.pdfId, index: target.index } : null);
    await this.loader.load(currentProject, currentPageId);
  }

  /** An open's page is drawn ahead while the open goes on; its load finds the image in the cache. */
  private preload(pageId: string | null): void {
    const page = parsePageId(pageId);
    if (page && this.layer) this.loader.preload({ pdfId: page.docId, index: page.pageIndex });
  }

  /** A document's file changed: its images are dropped, and the page on screen is loaded afresh. */
  private reloadChangedDocuments(now: Record<string, number>, before: Record<string, number>): void {
    const changed = Object.keys(now).filter((id) => now[id] !== before[id]);
    const shown = this.loader.currentPage;
    const showsChanged = shown !== null && changed.some((id) => shown.startsWith(id + ':'));
    if (showsChanged) this.loader.cancel();
    for (const id of changed) {
      this.images.forgetDocument(id);
      this.pageBounds.forgetDocument(id);
    }
    if (showsChanged) void this.loadCurrentPage();
  }

  /** A texture of a decoded frame, on the GPU already. */
  texture(frame: DecodedFrame, mipmapped: boolean): Texture {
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
    const renderer = this.deps.renderer();
    if (!renderer || renderer.name === 'canvas') return;
    renderer.texture.initSource(texture.source);
    (texture.source as { resource: unknown }).resource = null;
  }

  /**
   * Runs `then` once the sharp tiles of the view on screen have come, or
   * after `limitMs`. Answers a cancel, or null when nothing was pending and
   * `then` has run already.
   */
  afterViewSharp(then: () => void, limitMs: number): (() => void) | null {
    if (!this.highRes.viewPending) {
      then();
      return null;
    }
    const until = performance.now() + limitMs;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const check = () => {
      if (this.highRes.viewPending && performance.now() < until) timer = setTimeout(check, SHARP_POLL_MS);
      else then();
    };
    timer = setTimeout(check, SHARP_POLL_MS);
    return () => {
      if (timer) clearTimeout(timer);
    };
  }

  /** A container over the page for one zoom's sharp tiles; the tiles' textures belong to the sharp-tile loader. */
  private sharpLayer(scale: number): SharpLayer<Texture> {
    const layer = new Container({ label: 'sharp' });
    layer.scale.set(scale);
    this.layer?.addChild(layer);
    return {
      add: (texture, x, y) => {
        this.uploadAndRelease(texture);
        const sprite = new Sprite(texture);
        sprite.position.set(x, y);
        layer.addChild(sprite);
        this.deps.requestFrame();
      },
      remove: () => {
        layer.destroy({ children: true });
        this.deps.requestFrame();
      },
    };
  }

  /** Empties the layer; the textures stay with the page images. */
  clear(): void {
    const layer = this.layer;
    if (layer && !layer.destroyed) {
      layer.filters = [];
      for (const child of layer.removeChildren()) child.destroy({ children: true });
    }
    this.colourFilter?.destroy();
    this.colourFilter = null;
    this.deps.requestFrame();
  }

  /** The container of the page image's sprites, first in the layer (a sharp tile lies over it). */
  private imageContainer(): Container | null {
    const layer = this.layer;
    if (!layer || layer.destroyed) return null;
    const existing = layer.getChildByLabel('page');
    if (existing) return existing;
    const page = new Container({ label: 'page' });
    layer.addChildAt(page, 0);
    this.applyDisplayFilter();
    return page;
  }

  show(image: PageImage<Texture>): void {
    const page = this.imageContainer();
    if (!page) return;
    for (const child of page.removeChildren()) child.destroy();
    for (const part of image.parts) this.addPart(part);
  }

  private addPart(part: PlacedTexture<Texture>): void {
    const page = this.imageContainer();
    if (!page) return;
    const sprite = new Sprite(part.texture);
    sprite.position.set(part.x, part.y);
    sprite.setSize(part.width, part.height);
    page.addChild(sprite);
    this.deps.requestFrame();
  }

  applyDisplayFilter(): void {
    const layer = this.layer;
    if (!layer) return;
    const matrix = displayMatrix(this.deps.dark(), this.deps.store.getState().preferences.pdfMonochrome);
    if (!matrix) {
      layer.filters = [];
      this.colourFilter?.destroy();
      this.colourFilter = null;
    } else {
      this.colourFilter ??= new ColorMatrixFilter();
      this.colourFilter.matrix = matrix as ColorMatrix;
      layer.filters = [this.colourFilter];
    }
    this.deps.requestFrame();
  }

  /** Image pixels a point of the page image shown: its first part's texels over its world width, 3 world units a point. */
  private baseZoom(): number {
    const first = this.layer?.getChildByLabel('page')?.children[0] as Sprite | undefined;
    if (!first || !(first.width > 0)) return 0;
    return (first.texture.width / first.width) * WORLD_UNITS_PER_POINT;
  }
}
