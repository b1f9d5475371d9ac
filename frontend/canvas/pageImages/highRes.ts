// The sharp tile over the visible part of the page while zoomed in: asked for
// once the view has been still for a moment, dropped at the first movement.
import { parseRgbaFrame, type DecodedFrame } from './rgbaFrame';
import {
  HIGH_RES_MIN_SCALE,
  HIGH_RES_SETTLE_MS,
  highResRect,
  highResZoom,
  schemeAddress,
  tilePath,
  type PageBounds,
  type ViewState,
} from './pageAddresses';
import { RGBA_ACCEPT, type FetchedBytes } from './pageLoader';

export interface HighResDeps<T> {
  view(): ViewState;
  screen(): { width: number; height: number };
  pageHasContent(): boolean;
  devicePixelRatio(): number | undefined;
  fetchBytes(url: string, init: RequestInit): Promise<FetchedBytes>;
  invoke<R>(cmd: string, args: Record<string, unknown>): Promise<R>;
  makeTexture(frame: DecodedFrame): T;
  destroyTexture(texture: T): void;
  /** Shows the tile over the page image; answers a handle that removes it again. */
  place(texture: T, x: number, y: number, scale: number): () => void;
  notifyError(title: string): void;
}

export class HighRes<T> {
  private seq = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private inFlight = false;
  private abort: AbortController | null = null;
  private shown: { remove: () => void; address: string } | null = null;
  private last: ViewState | null = null;
  private bounds: PageBounds | null = null;
  private page: { pdfId: string; index: number } | null = null;

  constructor(private readonly deps: HighResDeps<T>) {}

  setPage(page: { pdfId: string; index: number } | null): void {
    this.reset();
    this.seq = 0;
    this.bounds = null;
    this.page = page;
    if (!page) return;
    this.deps
      .invoke<PageBounds>('get_page_dimensions', { id: page.pdfId, pageIdx: page.index })
      .then((bounds) => {
        if (this.page === page) this.bounds = bounds;
      })
      .catch((error) => console.warn('[HighRes] Failed to load page dimensions', error));
  }

  /** Called on every rendered frame. */
  tick(): void {
    const v = this.deps.view();
    const changed = !this.last || this.last.x !== v.x || this.last.y !== v.y || this.last.scale !== v.scale;
    const eligible = v.scale >= HIGH_RES_MIN_SCALE && this.deps.pageHasContent();
    if (!changed && !(eligible && !this.shown && !this.timer && !this.inFlight)) return;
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
      if (this.inFlight || this.seq !== n) return;
      this.inFlight = true;
      void this.load(n, v).finally(() => {
        this.inFlight = false;
      });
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
    this.abort?.abort();
    this.abort = null;
    this.inFlight = false;
  }

  private drop(): void {
    this.shown?.remove();
    this.shown = null;
  }

  private async load(n: number, view: ViewState): Promise<void> {
    const { deps } = this;
    const bounds = this.bounds;
    const page = this.page;
    if (!deps.pageHasContent() || !bounds || !page) return;
    const [x0, y0, x1, y1] = bounds;
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return;
    const zoom = highResZoom(view.scale, deps.devicePixelRatio());
    const rect = highResRect(view, deps.screen(), bounds);
    if (!rect) return;
    const address = tilePath(page.pdfId, page.index, zoom, rect);
    if (this.shown && this.shown.address === address) return;
    this.abort?.abort();
    const abort = new AbortController();
    this.abort = abort;
    try {
      const answer = await deps.fetchBytes(schemeAddress(address), { headers: { Accept: RGBA_ACCEPT }, signal: abort.signal });
      if (!(answer.status >= 200 && answer.status < 300)) throw new Error(`Tile fetch failed: ${answer.status}`);
      if (this.seq !== n) {
        console.log(`[HighRes] Dropping stale tile response (seq ${n})`);
        return;
      }
      const texture = deps.makeTexture(parseRgbaFrame(await answer.bytes(), 'RGBA tile'));
      if (this.seq !== n || !deps.pageHasContent()) {
        deps.destroyTexture(texture);
        return;
      }
      this.drop();
      const remove = deps.place(texture, (rect.x - x0) * 3, (rect.y - y0) * 3, 3 / zoom);
      this.shown = { remove, address };
    } catch (error) {
      if ((error as { name?: string })?.name === 'AbortError' || abort.signal.aborted) return;
      console.error('[HighRes] Tile load failed', error);
      deps.notifyError('Failed to load high-resolution tile');
    }
  }
}
