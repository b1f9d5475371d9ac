// The comparison's layer on the page canvas: the current page in blue under
// the target page in red, placed by the alignment, with the alignment's
// point markers. Each page shows at once what the page layer's cache holds
// for it, else its image at fit fetched as the page layer fetches it; a
// closer view gets the tiles of its level over it, as the page layer does.
// Only the newest load is ever shown.
import { Container, Graphics, Matrix, type Texture } from 'pixi.js';
import type { StoreApi } from 'zustand';
import { parsePageId } from '../../../project/projectTypes';
import { applyTransform, IDENTITY, type AffineTransform, type CompareState } from '../../../store/compare';
import type { AppState } from '../../../store/storeTypes';
import type { PageImageSource, PagePosition } from '../../pageImages/pageLoader';
import type { PageTextureCache } from '../../pageImages/pageTextureCache';
import type { Size, ViewState } from '../../../model/viewMath';
import { ABORTED, firstImage, isAbort, type CompareImages, type ComparedImage, type CompareRequest } from './compareLoader';
import { ComparedPage } from './comparedPage';
import { ComparedTiles, type TileFetch } from './comparedTiles';
import { BASE_TINT, TARGET_TINT, type Rgb } from './compareTint';

export interface CompareOverlayDeps {
  store: StoreApi<AppState>;
  view(): Container | null;
  pageLayer(): Container | null;
  viewState(): ViewState;
  screen(): Size;
  devicePixelRatio(): number;
  requestFrame(): void;
  onLoading(loading: boolean): void;
  notifyError(title: string): void;
  /** The page layer's images, which the comparison shares. */
  pageImages: PageTextureCache<Texture>;
  /** Fetches images as the page layer does. */
  imageSource(): PageImageSource<Texture>;
  /** Fetches sharp tiles as the page layer does. */
  tileFetch: TileFetch;
}

const LAYER_ORDER = 2;
const ORDER = { backdrop: 0, base: 1, target: 2, markers: 10 } as const;

/** The document id and page index of a compared page id, in the loader's terms. */
function comparedPage(pageId: string | null): PagePosition | null {
  const page = parsePageId(pageId);
  return page && { pdfId: page.docId, index: page.pageIndex };
}

const rgb = ([r, g, b]: Rgb) => (r << 16) | (g << 8) | b;

/** The running load: its pages (shown or still waiting for their first image) and its guards. */
interface Load {
  live(): boolean;
  signal: AbortSignal;
  pages: ComparedPage[];
  /** A failure is told once per load. */
  failed: boolean;
}

export class CompareOverlay {
  private layer: Container | null = null;
  private sequence = 0;
  private abort: AbortController | null = null;
  private loading = false;
  private running: Load | null = null;
  private base: ComparedPage | null = null;
  private target: ComparedPage | null = null;
  private markers: Graphics | null = null;
  /** The sharp tiles of the pages shown, base first. */
  private tiles: ComparedTiles[] = [];

  constructor(private readonly deps: CompareOverlayDeps) {}

  get isCompareLoading(): boolean {
    return this.loading;
  }

  /** The layer's content, for whoever checks what is shown; `sharp` when both pages show the detail the view asks for. */
  get shown(): { layer: Container | null; base: Container | null; target: Container | null; sharp: boolean } {
    return {
      layer: this.layer,
      base: this.base?.container ?? null,
      target: this.target?.container ?? null,
      sharp: this.tiles.length === 2 && this.tiles.every((t) => t.sharp),
    };
  }

  /** The tiles of the shown pages for the view; called before every drawn frame. */
  beforeFrame(): void {
    for (const tiles of this.tiles) tiles.tick();
  }

  /** What the shown pages' tile loads asked for last, base first, for the benchmarks. */
  get tileProgress() {
    return this.tiles.map((t) => t.progress);
  }

  onStore(state: AppState, prev: AppState): void {
    const c = state.compare;
    const p = prev.compare;
    if (
      c.active !== p.active ||
      c.targetPageId !== p.targetPageId ||
      state.currentPageId !== prev.currentPageId ||
      state.currentProject?.id !== prev.currentProject?.id
    ) {
      this.showComparison();
    }
    if (
      c !== p &&
      (c.active !== p.active ||
        c.opacity !== p.opacity ||
        c.pointPairs !== p.pointPairs ||
        c.showBase !== p.showBase ||
        c.showOverlay !== p.showOverlay ||
        c.targetPageId !== p.targetPageId ||
        c.transform !== p.transform)
    ) {
      this.updateDisplay();
    }
  }

  /** Starts the load of both pages, or shows the normal page when there is nothing to compare. */
  showComparison(): void {
    const pageLayer = this.deps.pageLayer();
    const view = this.deps.view();
    if (!pageLayer || !view) return;
    this.stopLoad();
    const layer = this.ensureLayer(view);
    const state = this.deps.store.getState();
    const { compare, currentPageId, currentProject } = state;
    const basePage = comparedPage(currentPageId);
    const targetPage = comparedPage(compare.targetPageId);
    if (!compare.active || !currentProject || !basePage || !targetPage || compare.targetPageId === currentPageId) {
      pageLayer.visible = true;
      layer.visible = false;
      this.destroyContent();
      this.deps.requestFrame();
      return;
    }
    const sequence = this.sequence;
    const abort = new AbortController();
    this.abort = abort;
    pageLayer.visible = false;
    layer.visible = true;
    this.setLoading(true);
    this.deps.requestFrame();
    const lost = (page: ComparedPage) => this.refill(page);
    const load: Load = {
      live: () => sequence === this.sequence,
      signal: abort.signal,
      pages: [new ComparedPage(basePage, BASE_TINT, lost), new ComparedPage(targetPage, TARGET_TINT, lost)],
      failed: false,
    };
    this.running = load;
    void this.load(load);
  }

  private get images(): CompareImages<Texture> {
    return { cache: this.deps.pageImages, source: this.deps.imageSource() };
  }

  private request(load: Load, page: ComparedPage): CompareRequest {
    return { page: page.page, live: load.live, signal: load.signal };
  }

  /** Both pages' first images, then the pair in place of the old one; the tiles of a closer view follow frame by frame. */
  private async load(load: Load): Promise<void> {
    const [base, target] = load.pages;
    const first = await Promise.allSettled(load.pages.map(async (page) => this.offer(load, page, await firstImage(this.images, this.request(load, page)))));
    if (!load.live()) return;
    const failure = first.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failure) {
      this.reportFailure(load, failure.reason);
      this.dropPending(load);
      this.running = null;
      return;
    }
    this.place(base, target);
    this.setLoading(false);
  }

  /** Shows a page's image if the load is still the newest; a stale image of the overlay's own goes. */
  private offer(load: Load, page: ComparedPage, image: ComparedImage<Texture> | null): void {
    if (!image) return;
    if (!load.live()) {
      if (image.owned) for (const part of image.image.parts) part.texture.destroy(true);
      return;
    }
    page.show(image);
    this.deps.requestFrame();
  }

  /**
   * The cache let a shown image go: the page shows what the cache still has
   * for it, else fetches its image at fit again. Waits for the cache to finish
   * what it was doing (it may be putting the page's new image in).
   */
  private refill(page: ComparedPage): void {
    this.deps.requestFrame();
    const load = this.running;
    if (!load || !load.pages.includes(page)) return;
    this.tiles.find((t) => t.page === page)?.restart();
    queueMicrotask(() => {
      if (!load.live() || page.image) return;
      void firstImage(this.images, this.request(load, page))
        .then((image) => this.offer(load, page, image))
        .catch((error: unknown) => this.reportFailure(load, error));
    });
  }

  private place(base: ComparedPage, target: ComparedPage): void {
    const layer = this.layer;
    if (!layer || layer.destroyed) return;
    this.destroyContent();
    const a = base.size;
    const b = target.size;
    const backdrop = new Graphics()
      .rect(0, 0, Math.max(a.width, b.width), Math.max(a.height, b.height))
      .fill({ color: 0xffffff })
      .stroke({ width: 1, color: rgb([212, 212, 216]), alpha: 0.7 });
    backdrop.zIndex = ORDER.backdrop;
    base.container.zIndex = ORDER.base;
    target.container.zIndex = ORDER.target;
    this.base = base;
    this.target = target;
    this.tiles = [this.tilesOf(base, 'compare base', () => IDENTITY), this.tilesOf(target, 'compare target', () => this.deps.store.getState().compare.transform)];
    this.markers = new Graphics();
    this.markers.zIndex = ORDER.markers;
    layer.addChild(backdrop, base.container, target.container, this.markers);
    this.updateDisplay();
  }

  private tilesOf(page: ComparedPage, owner: string, placement: () => AffineTransform): ComparedTiles {
    const { deps } = this;
    return new ComparedTiles(page, {
      view: deps.viewState,
      screen: deps.screen,
      devicePixelRatio: deps.devicePixelRatio,
      placement,
      fetch: deps.tileFetch,
      tiles: deps.pageImages,
      owner,
      requestFrame: deps.requestFrame,
      notifyError: deps.notifyError,
    });
  }

  private reportFailure(load: Load, error: unknown): void {
    if (isAbort(error, load.signal) || !load.live() || load.failed) return;
    load.failed = true;
    console.error('[useCompareOverlay] Failed to load compare overlay', error);
    this.deps.notifyError('Failed to load compare overlay');
    this.setLoading(false);
  }

  /** Shows the layers, the overlay's placement and the point markers as the state says. */
  updateDisplay(): void {
    const layer = this.layer;
    if (!layer || layer.destroyed) return;
    const compare = this.deps.store.getState().compare;
    layer.visible = compare.active && !!compare.targetPageId;
    if (!compare.active) return;
    if (this.base) this.base.container.visible = compare.showBase;
    if (this.target) {
      const { a, b, c, d, tx, ty } = compare.transform;
      this.target.container.visible = compare.showOverlay;
      this.target.opacity = compare.opacity;
      this.target.container.setFromMatrix(new Matrix(a, b, c, d, tx, ty));
    }
    if (this.markers) drawMarkers(this.markers, compare, this.deps.viewState().scale);
    this.deps.requestFrame();
  }

  /** The canvas goes away: the normal page comes back and the layer goes with its content. */
  detach(): void {
    this.stopLoad();
    const pageLayer = this.deps.pageLayer();
    if (pageLayer && !pageLayer.destroyed) pageLayer.visible = true;
    this.destroyContent();
    this.layer?.destroy({ children: true });
    this.layer = null;
  }

  private stopLoad(): void {
    this.abort?.abort(new Error(ABORTED));
    this.abort = null;
    this.sequence++;
    if (this.running) this.dropPending(this.running);
    this.running = null;
    this.setLoading(false);
  }

  /** The load's pages that never reached the screen. */
  private dropPending(load: Load): void {
    for (const page of load.pages) if (page !== this.base && page !== this.target) page.destroy();
  }

  private setLoading(loading: boolean): void {
    if (loading === this.loading) return;
    this.loading = loading;
    this.deps.onLoading(loading);
  }

  private ensureLayer(view: Container): Container {
    if (this.layer && !this.layer.destroyed && this.layer.parent === view) return this.layer;
    const layer = new Container({ sortableChildren: true });
    layer.zIndex = LAYER_ORDER;
    layer.visible = false;
    view.addChild(layer);
    this.layer = layer;
    return layer;
  }

  private destroyContent(): void {
    for (const tiles of this.tiles.splice(0)) tiles.dispose();
    const pages = [this.base, this.target];
    this.base = this.target = null;
    for (const child of this.layer?.removeChildren() ?? []) {
      const page = pages.find((p) => p?.container === child);
      if (page) page.destroy();
      else child.destroy({ children: true });
    }
    this.markers = null;
  }
}

/** Discs with crosses at the chosen points, the overlay's ones where the transform puts them. */
function drawMarkers(g: Graphics, compare: CompareState, scale: number): void {
  g.clear();
  const r = Math.max(3, 5 / scale);
  const w = Math.max(1, 1.5 / scale);
  const mark = ({ x, y }: { x: number; y: number }, tint: Rgb) => {
    const color = rgb(tint);
    g.circle(x, y, r).fill({ color, alpha: 0.92 }).stroke({ width: w, color: 0xffffff, alpha: 0.95 });
    g.moveTo(x - 1.7 * r, y)
      .lineTo(x + 1.7 * r, y)
      .moveTo(x, y - 1.7 * r)
      .lineTo(x, y + 1.7 * r)
      .stroke({ width: w, color, alpha: 0.95 });
  };
  for (const pair of compare.pointPairs) {
    if (pair?.base) mark(pair.base, BASE_TINT);
    if (pair?.overlay) mark(applyTransform(compare.transform, pair.overlay), TARGET_TINT);
  }
}
