// Loads the current page into the page layer: one image of the page sized for
// the screen at fit (the preview); closer views get tiles of their own level
// over it (highRes.ts). Only without a screen to size it for is the page
// asked for whole at zoom 3 (one frame, or the tile mosaic when the core
// answers 413). The neighbours' previews are read ahead. Every await is
// followed by a check of the load's own token, so a late answer (even for
// the same page loaded again) never places an image.
import type { CoreChannel } from '../../platform/coreCommands';
import { parseRgbaFrame, type DecodedFrame } from './rgbaFrame';
import {
  SHARP_ZOOM,
  prefetchNeighbours,
  previewPagePath,
  previewZoom,
  schemeAddress,
  tileGrid,
  tilePath,
  wholePagePath,
  type PageBounds,
} from '../../platform/pageAddresses';
import { textureBytes, type PageImage, type PageTextureCache, type PlacedTexture } from './pageTextureCache';
import { pageIdOf, type Project } from '../../project/projectTypes';

import { RGBA_ACCEPT, type FetchedBytes } from './frameFetch';

export const TILE_WORKERS = 4;

/** What the loader draws into; the page canvas implements it over pixi. */
export interface PageSink<T> {
  exists(): boolean;
  /** Empties the page layer; the textures belong to the cache. */
  clear(): void;
  /**
   * A texture of the frame; one `drawnSmaller` than its pixels is sampled
   * through mipmaps, so that it stays whole. An image made for the screen at
   * fit is drawn at about its own size and goes without: building the chain
   * held the page's thread for up to half a second under load.
   */
  makeTexture(frame: DecodedFrame, drawnSmaller: boolean): T;
  destroyTexture(texture: T): void;
  /** Shows this image in place of whatever the layer shows. */
  show(image: PageImage<T>): void;
  /** One more part over what is shown, while the parts of the sharp image arrive. */
  addPart(part: PlacedTexture<T>): void;
}

export interface LoaderDeps<T> {
  fetchBytes(url: string, init: RequestInit): Promise<FetchedBytes>;
  core: Pick<CoreChannel, 'getPageDimensions'>;
  sink: PageSink<T>;
  cache: PageTextureCache<T>;
  screen(): { width: number; height: number };
  devicePixelRatio(): number | undefined;
  onLoading(loading: boolean): void;
  /** The page shows for the first time since it became current; the view is fitted to it. */
  onLoaded(): void;
  /**
   * Resolves once a frame showing what the layer holds has been drawn. The
   * core renders on the thread that also presents the window's frames, so
   * reading ahead waits for it.
   */
  afterDrawn?(): Promise<void>;
  /** The current page's first frame on screen has been drawn (by page id). */
  onPresented?(page: string): void;
  notifyError(title: string): void;
}

export type PageTarget =
  { kind: 'none' } | { kind: 'invalid'; message: string; detail: unknown[] } | { kind: 'page'; pdfId: string; index: number; pageCount: number; deleted: number[] };

type Page = Extract<PageTarget, { kind: 'page' }>;

/** When each step of the last page load happened, in ms of the page's clock, for the benchmarks. */
export interface LoadProgress {
  page: string;
  startedAt: number;
  steps: { step: string; at: number }[];
}

type Mark = (step: string) => void;

/** A page of a document, by document id and zero-based index. */
export interface PagePosition {
  pdfId: string;
  index: number;
}

/**
 * A page's images fetched as the page layer fetches them, for another view
 * of any page (the comparison). Each answers null once `live` turns false
 * or when there is nothing to show; `signal` ends the requests.
 */
export interface PageImageSource<T> {
  previewImage(page: PagePosition, live: () => boolean, signal?: AbortSignal): Promise<PageImage<T> | null>;
  sharpImage(page: PagePosition, live: () => boolean, signal?: AbortSignal): Promise<PageImage<T> | null>;
}

/** Where the current page id points, or why it points nowhere. */
export function resolvePage(project: Project | null, pageId: string | null): PageTarget {
  if (!project || !pageId) return { kind: 'none' };
  const colon = pageId.indexOf(':');
  if (colon < 0) return { kind: 'invalid', message: '[usePdfRenderer] Invalid pageId format:', detail: [pageId] };
  const pdfId = pageId.slice(0, colon);
  const indexText = pageId.slice(colon + 1);
  const index = /^\s*-?\d+/.test(indexText) ? parseInt(indexText, 10) : NaN;
  if (Number.isNaN(index)) return { kind: 'invalid', message: '[usePdfRenderer] Invalid page index:', detail: [indexText, pageId] };
  const pdf = project.pdfs.find((p) => p.id === pdfId);
  if (!pdf) return { kind: 'invalid', message: '[usePdfRenderer] PDF not found for page:', detail: [pageId] };
  if (index < 0 || index >= pdf.pageCount) {
    return {
      kind: 'invalid',
      message: '[usePdfRenderer] Page index out of range:',
      detail: [{ pageIndex: index, pageCount: pdf.pageCount, pageId }],
    };
  }
  return { kind: 'page', pdfId, index, pageCount: pdf.pageCount, deleted: pdf.deletedPageIndices ?? [] };
}

const ok = (status: number) => status >= 200 && status < 300;

interface PlacedFrame {
  frame: DecodedFrame;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** At zoom 3 a texel is one world unit. */
const sharpRect = (frame: DecodedFrame, x: number, y: number) => ({ x, y, width: frame.width, height: frame.height });
const atSharpZoom = (frame: DecodedFrame, x: number, y: number): PlacedFrame => ({ frame, ...sharpRect(frame, x, y) });

export class PageLoader<T> implements PageImageSource<T> {
  private token = 0;
  private loadKey: string | null = null;
  private page: string | null = null;
  /** Tiles placed by a fallback that failed part way: shown, but owned by no cached image. */
  private loose: T[] = [];
  /** Previews asked for before their page became current, by page id, until they answer. */
  private readonly early = new Map<string, Promise<void>>();
  progress: LoadProgress | null = null;

  constructor(private readonly deps: LoaderDeps<T>) {}

  /** Forgets the running load (its answers will be dropped) and empties the page layer. */
  cancel(): void {
    this.token++;
    this.loadKey = null;
    this.page = null;
    this.deps.sink.clear();
    for (const t of this.loose.splice(0)) this.deps.sink.destroyTexture(t);
  }

  get currentKey(): string | null {
    return this.loadKey;
  }

  /** The page id of the page loaded or shown, as the page images are kept under it. */
  get currentPage(): string | null {
    return this.page;
  }

  async load(project: Project | null, pageId: string | null): Promise<void> {
    const { sink, cache } = this.deps;
    this.cancel();
    const target = resolvePage(project, pageId);
    if (target.kind !== 'page') {
      cache.keep(null, []);
      if (target.kind === 'invalid') console.warn(target.message, ...target.detail);
      return;
    }
    const token = this.token;
    const live = () => token === this.token;
    const key = pageIdOf(target.pdfId, target.index);
    this.page = key;
    const progress: LoadProgress = { page: key, startedAt: performance.now(), steps: [] };
    this.progress = progress;
    const mark: Mark = (step) => progress.steps.push({ step, at: performance.now() });
    const neighbours = prefetchNeighbours(target.index, target.pageCount, target.deleted);
    cache.keep(
      key,
      neighbours.map((i) => pageIdOf(target.pdfId, i)),
    );
    const address = wholePagePath(target.pdfId, target.index);
    this.loadKey = address;
    console.log('[usePdfRenderer] Loading PDF Page: ', address, target.pdfId, target.index);

    const full = cache.fullOf(key);
    if (full) {
      // read ahead or seen just now: shown at once, nothing to fetch
      sink.show(full);
      this.deps.onLoading(false);
      this.deps.onLoaded();
      this.readAhead(target, neighbours, live);
      return;
    }
    this.deps.onLoading(true);
    let shown = false;
    const showFirst = (image: PageImage<T>) => {
      sink.show(image);
      shown = true;
      this.deps.onLoading(false);
      this.deps.onLoaded();
    };
    const cachedPreview = cache.previewOf(key);
    if (cachedPreview) showFirst(cachedPreview);
    try {
      if (!cachedPreview) {
        const preview = (await this.earlyPreview(key)) ?? (await this.fetchPreview(target, live, undefined, mark));
        if (!live()) return;
        if (preview) {
          if (cache.previewOf(key) !== preview) cache.putPreview(key, preview);
          showFirst(preview);
          mark('shown');
        }
      }
      if (shown) {
        this.readAhead(target, neighbours, live);
        return;
      }
      const sharp = await this.fetchSharp(target, address, live, false);
      if (!live() || !sharp) return;
      if (!sink.exists()) {
        console.warn('[usePdfRenderer] Component unmounted during load');
        cache.putFull(key, sharp);
        return;
      }
      cache.putFull(key, sharp);
      showFirst(sharp);
      this.readAhead(target, neighbours, live);
    } catch (error) {
      if (!live()) return;
      console.error('[usePdfRenderer] Failed to load PDF page texture', address, error);
      this.deps.notifyError('Failed to load PDF page');
      this.deps.onLoading(false);
    }
  }

  /**
   * Starts drawing a page's image at fit before the page becomes current:
   * a document just opened is drawn by the core while the interface takes
   * the document in. The image goes into the cache, where the load that
   * follows finds it.
   */
  preload(page: PagePosition): void {
    const key = pageIdOf(page.pdfId, page.index);
    const { cache } = this.deps;
    if (this.early.has(key) || cache.previewOf(key) || cache.fullOf(key)) return;
    const asked = this.fetchPreview(page, () => true)
      .then((image) => {
        if (!image) return;
        // the renderer that made it may have gone meanwhile
        if (this.deps.sink.exists()) cache.putPreview(key, image);
        else for (const part of image.parts) this.deps.sink.destroyTexture(part.texture);
      })
      .catch((error) => console.warn('[usePdfRenderer] Drawing the opened page ahead failed; its load asks again', error))
      .finally(() => this.early.delete(key));
    this.early.set(key, asked);
  }

  /** The preview drawn ahead for this page, once it has come; undefined when none was asked for or it failed. */
  private async earlyPreview(key: string): Promise<PageImage<T> | undefined> {
    const early = this.early.get(key);
    if (!early) return undefined;
    await early;
    return this.deps.cache.previewOf(key);
  }

  previewImage(page: PagePosition, live: () => boolean, signal?: AbortSignal): Promise<PageImage<T> | null> {
    return this.fetchPreview(page, live, signal);
  }

  /** The tiles of a large page are handed over together, never placed in the page layer. */
  sharpImage(page: PagePosition, live: () => boolean, signal?: AbortSignal): Promise<PageImage<T> | null> {
    return this.fetchSharp(page, wholePagePath(page.pdfId, page.index), live, true, signal);
  }

  private fetchRgba(path: string, signal?: AbortSignal): Promise<FetchedBytes> {
    return this.deps.fetchBytes(schemeAddress(path), { headers: { Accept: RGBA_ACCEPT }, signal });
  }

  private async boundsOf(pdfId: string, index: number): Promise<PageBounds> {
    return this.deps.core.getPageDimensions({ id: pdfId, pageIdx: index });
  }

  /** The whole page at the zoom that fits the screen; null when none is worth asking for or the core has none. */
  private async fetchPreview(target: PagePosition, live: () => boolean, signal?: AbortSignal, mark: Mark = () => {}): Promise<PageImage<T> | null> {
    let bounds: PageBounds;
    try {
      bounds = await this.boundsOf(target.pdfId, target.index);
    } catch (error) {
      console.warn('[usePdfRenderer] No preview: page dimensions failed', error);
      return null;
    }
    mark('bounds');
    const zoom = previewZoom(bounds, this.deps.screen(), this.deps.devicePixelRatio());
    if (zoom === null || !live()) return null;
    const answer = await this.fetchRgba(previewPagePath(target.pdfId, target.index, zoom), signal);
    mark('answered');
    if (!ok(answer.status)) {
      console.warn(`[usePdfRenderer] No preview: status ${answer.status}`);
      return null;
    }
    const frame = parseRgbaFrame(await answer.bytes(), 'RGBA');
    mark('read');
    if (!live()) return null;
    // stretched to the page's exact size, so a view fitted to it fits the page
    const [x0, y0, x1, y1] = bounds;
    const image = this.imageOf([{ frame, x: 0, y: 0, width: (x1 - x0) * SHARP_ZOOM, height: (y1 - y0) * SHARP_ZOOM }], false);
    mark('texture');
    return image;
  }

  /** The zoom-3 image: the whole frame, or its tiles when the core answers 413. */
  private async fetchSharp(target: PagePosition, address: string, live: () => boolean, overPreview: boolean, signal?: AbortSignal): Promise<PageImage<T> | null> {
    const answer = await this.fetchRgba(address, signal);
    if (!live()) return null;
    if (answer.status === 413) return this.loadTiles(target.pdfId, target.index, live, overPreview, signal);
    if (!ok(answer.status)) throw new Error(`Failed to fetch RGBA: ${answer.status}`);
    const bytes = await answer.bytes();
    if (!live()) {
      console.log('[usePdfRenderer] Stale load detected, dropping');
      return null;
    }
    return this.imageOf([atSharpZoom(parseRgbaFrame(bytes, 'RGBA'), 0, 0)], true);
  }

  private imageOf(frames: PlacedFrame[], drawnSmaller: boolean): PageImage<T> {
    const parts = frames.map(({ frame, ...at }) => ({ texture: this.deps.sink.makeTexture(frame, drawnSmaller), ...at }));
    const bytes = frames.reduce((total, { frame }) => total + textureBytes(frame.width, frame.height, drawnSmaller), 0);
    return { parts, bytes };
  }

  /**
   * The tile mosaic. Over a preview the tiles are shown together once all
   * have come, so that the page is one picture at every moment: a tile of the
   * sharp image over the preview would show as a patch of another density,
   * and a failure leaves the preview alone. With nothing shown, each tile is
   * placed as it comes and stays.
   */
  private async loadTiles(pdfId: string, index: number, live: () => boolean, overPreview: boolean, signal?: AbortSignal): Promise<PageImage<T> | null> {
    const { sink } = this.deps;
    console.warn('[usePdfRenderer] Full page render too large, falling back to tiled renderer');
    const bounds = await this.boundsOf(pdfId, index);
    if (!live()) {
      console.log('[usePdfRenderer] Stale tiled load detected, dropping');
      return null;
    }
    const [x0, y0, x1, y1] = bounds;
    const width = x1 - x0;
    const height = y1 - y0;
    if (!(width > 0) || !(height > 0)) throw new Error(`Invalid page dimensions: ${width} x ${height}`);
    const tiles = tileGrid(bounds);
    const parts: PlacedTexture<T>[] = [];
    let bytes = 0;
    let next = 0;
    // held-back tiles are all or nothing: after a failure the others stop, and one still coming goes
    let failed = false;
    const abandoned = () => failed && overPreview;
    const worker = async () => {
      while (next < tiles.length && !abandoned()) {
        const tile = tiles[next++];
        const answer = await this.fetchRgba(tilePath(pdfId, index, SHARP_ZOOM, tile), signal);
        if (!ok(answer.status)) throw new Error(`Tile fetch failed: ${answer.status}`);
        const frame = parseRgbaFrame(await answer.bytes(), 'RGBA');
        const texture = sink.makeTexture(frame, true);
        if (abandoned() || !live() || !sink.exists()) {
          sink.destroyTexture(texture);
          continue;
        }
        const part = { texture, ...sharpRect(frame, (tile.x - x0) * SHARP_ZOOM, (tile.y - y0) * SHARP_ZOOM) };
        parts.push(part);
        bytes += textureBytes(frame.width, frame.height, true);
        if (overPreview) continue;
        this.loose.push(texture);
        sink.addPart(part);
      }
    };
    // The first failure fails the fallback; tiles already placed stay, tiles held back go.
    try {
      await Promise.all(Array.from({ length: Math.min(TILE_WORKERS, tiles.length) }, worker));
    } catch (error) {
      failed = true;
      if (overPreview) for (const part of parts.splice(0)) sink.destroyTexture(part.texture);
      throw error;
    }
    if (!live()) {
      // tiles held back are nobody's; tiles placed went with the page layer
      if (overPreview) for (const part of parts) sink.destroyTexture(part.texture);
      return null;
    }
    this.loose = this.loose.filter((t) => !parts.some((p) => p.texture === t));
    return { parts, bytes };
  }

  /** The neighbours' previews, so that the next page shows at once; the core keeps their frames too. */
  private readAhead(target: Page, neighbours: number[], live: () => boolean): void {
    const { pdfId } = target;
    void (async () => {
      await this.deps.afterDrawn?.();
      if (live()) this.deps.onPresented?.(pageIdOf(pdfId, target.index));
      for (const index of neighbours) {
        const key = pageIdOf(pdfId, index);
        if (!live() || this.deps.cache.previewOf(key) || this.deps.cache.fullOf(key)) continue;
        const preview = await this.fetchPreview({ pdfId, index }, live);
        if (preview) this.deps.cache.putPreview(key, preview);
      }
    })().catch((error) => console.warn('[usePdfRenderer] Reading ahead failed (non-critical):', error));
  }
}
