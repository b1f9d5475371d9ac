// Loads the current page into the page layer: one whole frame at zoom 3, or
// the tile mosaic when the core answers 413. Every await is followed by a
// check of the load's own token, so a late answer (even for the same page
// loaded again) never places an image.
import { parseRgbaFrame, type DecodedFrame } from './rgbaFrame';
import { prefetchNeighbours, schemeAddress, tileGrid, tilePath, wholePagePath, type PageBounds } from './pageAddresses';
import type { Project } from '../project/projectTypes';

export const TILE_WORKERS = 4;
export const RGBA_ACCEPT = 'application/x-mupdf-rgba';

export interface FetchedBytes {
  status: number;
  bytes: () => Promise<ArrayBuffer>;
}

/** What the loader draws into; the page canvas implements it over pixi. */
export interface PageSink<T> {
  exists(): boolean;
  clear(): void;
  makeTexture(frame: DecodedFrame): T;
  destroyTexture(texture: T): void;
  showPage(texture: T): void;
  /** A white backdrop of the whole page in world units, to hold the tiles. */
  startTiles(width: number, height: number): void;
  addTile(texture: T, x: number, y: number): void;
}

export interface LoaderDeps<T> {
  fetchBytes(url: string, init: RequestInit): Promise<FetchedBytes>;
  invoke<R>(cmd: string, args: Record<string, unknown>): Promise<R>;
  sink: PageSink<T>;
  onLoading(loading: boolean): void;
  onLoaded(): void;
  notifyError(title: string): void;
}

export type PageTarget =
  | { kind: 'none' }
  | { kind: 'invalid'; message: string; detail: unknown[] }
  | { kind: 'page'; pdfId: string; index: number; pageCount: number; deleted: number[] };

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

export function browserFetch(url: string, init: RequestInit): Promise<FetchedBytes> {
  return fetch(url, init).then((r) => ({ status: r.status, bytes: () => r.arrayBuffer() }));
}

const ok = (status: number) => status >= 200 && status < 300;

export class PageLoader<T> {
  private token = 0;
  private loadKey: string | null = null;

  constructor(private readonly deps: LoaderDeps<T>) {}

  /** Forgets the running load; its answers will be dropped. */
  cancel(): void {
    this.token++;
    this.loadKey = null;
  }

  get currentKey(): string | null {
    return this.loadKey;
  }

  async load(project: Project | null, pageId: string | null): Promise<void> {
    const { sink } = this.deps;
    this.cancel();
    sink.clear();
    const target = resolvePage(project, pageId);
    if (target.kind === 'none') return;
    if (target.kind === 'invalid') {
      console.warn(target.message, ...target.detail);
      return;
    }
    const token = this.token;
    const live = () => token === this.token;
    const address = wholePagePath(target.pdfId, target.index);
    this.loadKey = address;
    console.log('[usePdfRenderer] Loading PDF Page: ', address, target.pdfId, target.index);
    this.deps.onLoading(true);
    try {
      const answer = await this.fetchRgba(address);
      if (!live()) return;
      if (answer.status === 413) {
        await this.loadTiles(target.pdfId, target.index, live);
        if (live()) this.finish();
        return;
      }
      if (!ok(answer.status)) throw new Error(`Failed to fetch RGBA: ${answer.status}`);
      const bytes = await answer.bytes();
      if (!live()) {
        console.log('[usePdfRenderer] Stale load detected, dropping');
        return;
      }
      const texture = sink.makeTexture(parseRgbaFrame(bytes, 'RGBA'));
      if (!sink.exists()) {
        console.warn('[usePdfRenderer] Component unmounted during load');
        sink.destroyTexture(texture);
        return;
      }
      sink.clear();
      sink.showPage(texture);
      this.finish();
      this.prefetch(target.pdfId, target.index, target.pageCount, target.deleted);
    } catch (error) {
      if (!live()) return;
      console.error('[usePdfRenderer] Failed to load PDF page texture', address, error);
      this.deps.notifyError('Failed to load PDF page');
      this.deps.onLoading(false);
    }
  }

  private finish(): void {
    this.deps.onLoading(false);
    this.deps.onLoaded();
  }

  private fetchRgba(path: string, signal?: AbortSignal): Promise<FetchedBytes> {
    return this.deps.fetchBytes(schemeAddress(path), { headers: { Accept: RGBA_ACCEPT }, signal });
  }

  private prefetch(pdfId: string, index: number, pageCount: number, deleted: number[]): void {
    const pages = prefetchNeighbours(index, pageCount, deleted);
    if (pages.length === 0) return;
    this.deps
      .invoke('prefetch_pages', { id: pdfId, pages, zoom: 3 })
      .catch((error) => console.warn('[usePdfRenderer] Prefetch failed (non-critical):', error));
  }

  private async loadTiles(pdfId: string, index: number, live: () => boolean): Promise<void> {
    const { sink } = this.deps;
    console.warn('[usePdfRenderer] Full page render too large, falling back to tiled renderer');
    const bounds = await this.deps.invoke<PageBounds>('get_page_dimensions', { id: pdfId, pageIdx: index });
    if (!live()) {
      console.log('[usePdfRenderer] Stale tiled load detected, dropping');
      return;
    }
    const [x0, y0, x1, y1] = bounds;
    const width = x1 - x0;
    const height = y1 - y0;
    if (!(width > 0) || !(height > 0)) throw new Error(`Invalid page dimensions: ${width} x ${height}`);
    sink.clear();
    sink.startTiles(width * 3, height * 3);
    const tiles = tileGrid(bounds);
    let next = 0;
    const worker = async () => {
      while (next < tiles.length) {
        const tile = tiles[next++];
        const answer = await this.fetchRgba(tilePath(pdfId, index, 3, tile));
        if (!ok(answer.status)) throw new Error(`Tile fetch failed: ${answer.status}`);
        const bytes = await answer.bytes();
        const texture = sink.makeTexture(parseRgbaFrame(bytes, 'RGBA'));
        if (!live() || !sink.exists()) {
          sink.destroyTexture(texture);
          continue;
        }
        sink.addTile(texture, (tile.x - x0) * 3, (tile.y - y0) * 3);
      }
    };
    const workers = Array.from({ length: Math.min(TILE_WORKERS, tiles.length) }, worker);
    // The first failure fails the fallback; tiles already placed stay.
    await Promise.all(workers);
  }
}
