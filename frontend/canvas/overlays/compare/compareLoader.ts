// The image of one compared page: what the page layer's cache already
// holds, else its image at fit fetched as the page layer fetches it, else
// (no screen to size it for) its whole zoom-3 image. What is fetched goes into the cache where the cache takes it,
// so the page view reuses it later; what the cache refuses stays the
// overlay's own.
import type { PageImageSource, PagePosition } from '../../pageImages/pageLoader';
import type { PageImage, PageTextureCache } from '../../pageImages/pageTextureCache';
import { pageIdOf } from '../../../project/projectTypes';

export const ABORTED = 'Compare overlay load aborted';

export interface CompareImages<T> {
  cache: PageTextureCache<T>;
  source: PageImageSource<T>;
}

export interface ComparedImage<T> {
  image: PageImage<T>;
  /** Made for the overlay and refused by the cache: the overlay destroys it. */
  owned: boolean;
}

export interface CompareRequest {
  page: PagePosition;
  live(): boolean;
  signal: AbortSignal;
}

/** Whether an error only says that a newer load took over. */
export function isAbort(error: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (error instanceof Error && (error.message === ABORTED || error.name === 'AbortError'));
}

const pageKey = ({ pdfId, index }: PagePosition) => pageIdOf(pdfId, index);

/** The best image the cache holds for the page: its sharp image, else its preview. */
export function cachedImage<T>(cache: PageTextureCache<T>, page: PagePosition): ComparedImage<T> | null {
  const key = pageKey(page);
  const full = cache.fullOf(key);
  if (full) return { image: full, owned: false };
  const preview = cache.previewOf(key);
  return preview ? { image: preview, owned: false } : null;
}

/** Something to show at once: the cache's image, else the preview fetched, else (no preview worth having) the sharp image. */
export async function firstImage<T>(images: CompareImages<T>, request: CompareRequest): Promise<ComparedImage<T> | null> {
  const cached = cachedImage(images.cache, request.page);
  if (cached) return cached;
  const preview = await images.source.previewImage(request.page, request.live, request.signal);
  if (!preview) return request.live() ? sharpImage(images, request) : null;
  // a late preview is still the page's: the page view may want it
  images.cache.putPreview(pageKey(request.page), preview);
  return request.live() ? { image: preview, owned: false } : null;
}

/** The sharp image: the cache's, else fetched and given to the cache if it takes it. */
export async function sharpImage<T>(images: CompareImages<T>, request: CompareRequest): Promise<ComparedImage<T> | null> {
  const key = pageKey(request.page);
  const held = images.cache.fullOf(key);
  if (held) return { image: held, owned: false };
  const image = await images.source.sharpImage(request.page, request.live, request.signal);
  if (!image) return null;
  if (images.cache.admits(key, image.bytes) && images.cache.putFull(key, image)) return { image, owned: false };
  return { image, owned: true };
}
