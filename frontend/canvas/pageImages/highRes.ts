// The sharp tiles over the visible part of the page while the view shows it
// denser than the image at fit: tiles of the view's level of detail, asked
// for once the view has been still for a moment, the middle of the view
// first, and dropped at the first movement. Only after every tile in view has
// come are the tiles around it fetched. Tiles stay in the texture cache, so
// a short pan, or a zoom back to a level seen before, is sharp again without
// waiting for the core.
import { parseRgbaFrame, type DecodedFrame } from './rgbaFrame';
import type { ViewState } from '../../model/viewMath';
import type { CoreChannel } from '../../platform/coreCommands';
import { HIGH_RES_SETTLE_MS, levelZoom, needsTiles, schemeAddress, tilePath, type PageBounds } from '../../platform/pageAddresses';
import type { Bounds } from '../../project/rect';
import { RGBA_ACCEPT, type FetchedBytes } from './frameFetch';
import { textureBytes, type TileStore } from './pageTextureCache';
import { pageIdOf } from '../../project/projectTypes';
import { RING_TILE_REQUESTS, SHARP_TILE_REQUESTS, sharpTiles } from './sharpTiles';

/** Tiles of one zoom shown over the page image. */
export interface SharpLayer<T> {
  /** Shows a tile at (x, y) in the layer's own units, pixels of its zoom. */
  add(texture: T, x: number, y: number): void;
  /** Takes the layer away; its textures stay with their owner. */
  remove(): void;
}

export interface HighResDeps<T> {
  view(): ViewState;
  screen(): { width: number; height: number };
  pageHasContent(): boolean;
  /** Image pixels a point of what the page layer shows under the tiles; 0 while it shows nothing. */
  baseZoom(): number;
  devicePixelRatio(): number | undefined;
  fetchBytes(url: string, init: RequestInit): Promise<FetchedBytes>;
  core: Pick<CoreChannel, 'getPageDimensions'>;
  makeTexture(frame: DecodedFrame): T;
  destroyTexture(texture: T): void;
  /** Where the tiles are kept, with every other page texture under one budget. */
  tiles: TileStore<T>;
  /** Resolves once a frame showing the tiles placed has been drawn. */
  afterDrawn?(): Promise<void>;
  /** A layer over the page image, as the last child of the page layer, drawn at `scale` world units per pixel. */
  sharpLayer(scale: number): SharpLayer<T>;
  notifyError(title: string): void;
}

/** What the last view asked for and when each tile came, for the benchmarks. */
export interface SharpProgress {
  zoom: number;
  visible: string[];
  margin: string[];
  askedAt: number;
  arrivals: { address: string; at: number }[];
  /** When the last tile in view was placed. */
  sharpAt: number | null;
  /** When the ring around the view had come too. */
  ringAt: number | null;
}

const isAbort = (error: unknown) => (error as { name?: string })?.name === 'AbortError';

export class HighRes<T> {
  private seq = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The requests of the running load; aborted all at once. */
  private running: AbortController | null = null;
  private shown: { layer: SharpLayer<T> | null; key: string; zoom: number; addresses: string[] } | null = null;
  private last: ViewState | null = null;
  private bounds: PageBounds | null = null;
  private page: { pdfId: string; index: number } | null = null;
  progress: SharpProgress | null = null;

  constructor(private readonly deps: HighResDeps<T>) {}

  setPage(page: { pdfId: string; index: number } | null): void {
    this.reset();
    this.seq = 0;
    this.bounds = null;
    this.page = page;
    if (!page) return;
    this.deps.core
      .getPageDimensions({ id: page.pdfId, pageIdx: page.index })
      .then((bounds) => {
        if (this.page === page) this.bounds = bounds;
      })
      .catch((error) => console.warn('[HighRes] Failed to load page dimensions', error));
  }

  /** Whether the tiles in view are still to come for the view on screen. */
  get viewPending(): boolean {
    return this.timer !== null || (this.running !== null && this.progress?.sharpAt === null);
  }

  /** Whether tiles are still to come: for the view, or for the ring around it. */
  get loading(): boolean {
    return this.timer !== null || this.running !== null;
  }

  /** Called on every rendered frame. */
  tick(): void {
    const v = this.deps.view();
    const changed = !this.last || this.last.x !== v.x || this.last.y !== v.y || this.last.scale !== v.scale;
    const eligible = this.deps.pageHasContent() && needsTiles(v.scale, this.deps.devicePixelRatio(), this.deps.baseZoom());
    if (!changed && !(eligible && !this.shown && !this.timer && !this.running)) return;
    this.last = { ...v };
    this.seq++;
    this.cancelPending();
    if (!eligible) {
      this.drop();
      return;
    }
    if (changed) this.drop();
    const n = this.seq;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.running || this.seq !== n) return;
      void this.load(n, v);
    }, HIGH_RES_SETTLE_MS);
  }

  dispose(): void {
    this.reset();
    this.page = null;
  }

  private reset(): void {
    this.cancelPending();
    this.drop();
    this.last = null;
  }

  private cancelPending(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.running?.abort();
    this.running = null;
  }

  /** Takes the shown tiles off the page; they stay in the cache for a later view. */
  private drop(): void {
    const shown = this.shown;
    if (!shown) return;
    shown.layer?.remove();
    this.shown = null;
    this.deps.tiles.pinTiles([]);
  }

  private async load(n: number, view: ViewState): Promise<void> {
    const { deps } = this;
    const bounds = this.bounds;
    const page = this.page;
    if (!deps.pageHasContent() || !bounds || !page) return;
    const [x0, y0, x1, y1] = bounds;
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return;
    const zoom = levelZoom(view.scale, deps.devicePixelRatio());
    const pageId = pageIdOf(page.pdfId, page.index);
    const plan = sharpTiles(view, deps.screen(), bounds, zoom);
    if (!plan) return;
    const address = (t: Bounds) => tilePath(page.pdfId, page.index, zoom, t);
    const visible = plan.visible.map((t) => ({ tile: t, address: address(t) }));
    const margin = plan.margin.map((t) => ({ tile: t, address: address(t) }));
    const key = visible.map((v) => v.address).join(' ');
    if (this.shown?.key === key) return;
    this.drop();
    const shown = { layer: null as SharpLayer<T> | null, key, zoom, addresses: [] as string[] };
    this.shown = shown;
    const abort = new AbortController();
    this.running = abort;
    const progress: SharpProgress = {
      zoom,
      visible: visible.map((v) => v.address),
      margin: margin.map((m) => m.address),
      askedAt: performance.now(),
      arrivals: [],
      sharpAt: null,
      ringAt: null,
    };
    this.progress = progress;
    const arrived = (at: string) => progress.arrivals.push({ address: at, at: performance.now() });
    const place = (tile: Bounds, at: string, texture: T) => {
      arrived(at);
      shown.layer ??= deps.sharpLayer(3 / zoom);
      shown.layer.add(texture, (tile.x - x0) * zoom, (tile.y - y0) * zoom);
      shown.addresses.push(at);
      deps.tiles.pinTiles(shown.addresses);
    };
    const keep = (at: string, fetched: { texture: T; bytes: number }) => deps.tiles.putTile(at, pageId, zoom, fetched.texture, fetched.bytes, zoom);
    try {
      await this.fetchInTurn(visible, SHARP_TILE_REQUESTS, n, abort.signal, keep, place);
      if (this.seq !== n) return;
      progress.sharpAt = performance.now();
      // the core would render the ring on the thread that presents the frame showing the view
      await deps.afterDrawn?.();
      if (this.seq !== n) return;
      // the tiles around the view, for the next pan: only once the view itself is sharp
      await this.fetchInTurn(
        margin.filter((m) => deps.tiles.tileOf(m.address) === undefined),
        RING_TILE_REQUESTS,
        n,
        abort.signal,
        keep,
        (_tile, at) => arrived(at),
      );
      if (this.seq === n) progress.ringAt = performance.now();
    } catch (error) {
      if (isAbort(error) || abort.signal.aborted) return;
      abort.abort();
      console.error('[HighRes] Tile load failed', error);
      deps.notifyError('Failed to load high-resolution tile');
    } finally {
      if (this.running === abort) this.running = null;
    }
  }

  /**
   * Fetches the tiles in list order, at most `atOnce` at a time, and hands
   * each fetched one to `keep`; a tile the cache holds is used without
   * asking the core.
   */
  private async fetchInTurn(
    tiles: { tile: Bounds; address: string }[],
    atOnce: number,
    n: number,
    signal: AbortSignal,
    keep: (address: string, fetched: { texture: T; bytes: number }) => void,
    use: (tile: Bounds, address: string, texture: T) => void,
  ): Promise<void> {
    let next = 0;
    const worker = async () => {
      while (next < tiles.length && this.seq === n) {
        const { tile, address } = tiles[next++];
        let texture = this.deps.tiles.tileOf(address);
        if (texture === undefined) {
          const fetched = await this.fetchTile(address, n, signal);
          if (fetched === null) return;
          keep(address, fetched);
          texture = fetched.texture;
        }
        use(tile, address, texture);
      }
    };
    await Promise.all(Array.from({ length: Math.min(atOnce, tiles.length) }, worker));
  }

  /** One tile's texture with its size, or null when the view has moved on meanwhile. */
  private async fetchTile(address: string, n: number, signal: AbortSignal): Promise<{ texture: T; bytes: number } | null> {
    const { deps } = this;
    const answer = await deps.fetchBytes(schemeAddress(address), { headers: { Accept: RGBA_ACCEPT }, signal });
    if (!(answer.status >= 200 && answer.status < 300)) throw new Error(`Tile fetch failed: ${answer.status}`);
    if (this.seq !== n) {
      console.log(`[HighRes] Dropping stale tile response (seq ${n})`);
      return null;
    }
    const frame = parseRgbaFrame(await answer.bytes(), 'RGBA tile');
    const texture = deps.makeTexture(frame);
    if (this.seq !== n || !deps.pageHasContent()) {
      deps.destroyTexture(texture);
      return null;
    }
    return { texture, bytes: textureBytes(frame.width, frame.height, false) };
  }
}
