// Loads one page of the comparison in its tint: the whole frame at zoom 3,
// or its tiles when the core answers 413. The untinted frame is not kept.
import { SHARP_ZOOM, schemeAddress, tileGrid, tilePath, wholePagePath, type PageBounds } from '../../pageImages/pageAddresses';
import { RGBA_ACCEPT, TILE_WORKERS, type FetchedBytes } from '../../pageImages/pageLoader';
import { parseRgbaFrame, type DecodedFrame } from '../../pageImages/rgbaFrame';
import { tintFrame, type Rgb } from './compareTint';

export const ABORTED = 'Compare overlay load aborted';

export interface ComparePageDeps<T> {
  fetchBytes(url: string, init: RequestInit): Promise<FetchedBytes>;
  invoke<R>(cmd: string, args: Record<string, unknown>): Promise<R>;
  makeTexture(frame: DecodedFrame): T;
  destroyTexture(texture: T): void;
}

export interface TintedPart<T> {
  texture: T;
  x: number;
  y: number;
}

/** A page's tinted textures at one texel per world unit, and its size in world units. */
export interface TintedPage<T> {
  parts: TintedPart<T>[];
  width: number;
  height: number;
}

export interface ComparePageRequest {
  pdfId: string;
  index: number;
  tint: Rgb;
  signal: AbortSignal;
}

const ok = (status: number) => status >= 200 && status < 300;

/** Whether an error only says that a newer load took over. */
export function isAbort(error: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (error instanceof Error && error.message === ABORTED);
}

function checkAborted(signal: AbortSignal): void {
  if (signal.aborted) throw new Error(ABORTED);
}

export async function loadComparePage<T>(deps: ComparePageDeps<T>, request: ComparePageRequest): Promise<TintedPage<T>> {
  const { pdfId, index, tint, signal } = request;
  const fetchFrame = async (path: string, failure: string): Promise<DecodedFrame | null> => {
    const answer = await deps.fetchBytes(schemeAddress(path), { headers: { Accept: RGBA_ACCEPT }, signal });
    checkAborted(signal);
    if (answer.status === 413) return null;
    if (!ok(answer.status)) throw new Error(`${failure}${answer.status}`);
    const bytes = await answer.bytes();
    checkAborted(signal);
    return tintFrame(parseRgbaFrame(bytes, 'compare RGBA'), tint);
  };
  const whole = await fetchFrame(wholePagePath(pdfId, index), 'Compare page fetch failed: ');
  if (whole) return { parts: [{ texture: deps.makeTexture(whole), x: 0, y: 0 }], width: whole.width, height: whole.height };
  return loadTiles(deps, request, (path) => fetchFrame(path, 'Compare tile fetch failed: '));
}

async function loadTiles<T>(
  deps: ComparePageDeps<T>,
  { pdfId, index, signal }: ComparePageRequest,
  fetchFrame: (path: string) => Promise<DecodedFrame | null>,
): Promise<TintedPage<T>> {
  const bounds = await deps.invoke<PageBounds>('get_page_dimensions', { id: pdfId, pageIdx: index });
  checkAborted(signal);
  const [x0, y0, x1, y1] = bounds;
  const width = x1 - x0;
  const height = y1 - y0;
  if (!(width > 0) || !(height > 0)) throw new Error(`Invalid page dimensions: ${width} x ${height}`);
  const tiles = tileGrid(bounds);
  const parts: TintedPart<T>[] = [];
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (next < tiles.length && !failed) {
      const tile = tiles[next++];
      const frame = await fetchFrame(tilePath(pdfId, index, SHARP_ZOOM, tile));
      if (!frame) throw new Error('Compare tile fetch failed: 413');
      parts.push({ texture: deps.makeTexture(frame), x: (tile.x - x0) * SHARP_ZOOM, y: (tile.y - y0) * SHARP_ZOOM });
    }
  };
  // every worker is waited for, so none places a tile after the textures are gone
  const results = await Promise.allSettled(
    Array.from({ length: Math.min(TILE_WORKERS, tiles.length) }, () =>
      worker().catch((error: unknown) => {
        failed = true;
        throw error;
      }),
    ),
  );
  const failure = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (failure) {
    for (const part of parts) deps.destroyTexture(part.texture);
    throw failure.reason;
  }
  return { parts, width: width * SHARP_ZOOM, height: height * SHARP_ZOOM };
}
