// The page textures the canvas holds: a small preview of every page seen
// lately, and full-resolution images only for the current page and the
// neighbours read ahead, under a byte budget. A page left behind drops to
// its preview, so coming back shows something at once.

export interface PlacedTexture<T> {
  texture: T;
  /** World rectangle the texture covers. */
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PageImage<T> {
  parts: PlacedTexture<T>[];
  /** GPU bytes, mipmaps included. */
  bytes: number;
}

/** Bytes of an RGBA texture with its mipmap chain (a third more than the base level). */
export function textureBytes(width: number, height: number, mipmapped: boolean): number {
  const base = width * height * 4;
  return mipmapped ? Math.ceil((base * 4) / 3) : base;
}

export const FULL_BUDGET_BYTES = 768 * 1024 * 1024;
export const PREVIEW_BUDGET_BYTES = 64 * 1024 * 1024;

export class PageTextureCache<T> {
  /** In use order: least recently used first. */
  private readonly full = new Map<string, PageImage<T>>();
  private readonly previews = new Map<string, PageImage<T>>();
  private current: string | null = null;
  private neighbours = new Set<string>();

  constructor(
    private readonly destroy: (texture: T) => void,
    private readonly fullBudget = FULL_BUDGET_BYTES,
    private readonly previewBudget = PREVIEW_BUDGET_BYTES,
  ) {}

  /** The pages that may keep full images; every other page drops to its preview now. */
  keep(current: string | null, neighbours: readonly string[]): void {
    this.current = current;
    this.neighbours = new Set(neighbours.filter((id) => id !== current));
    for (const id of [...this.full.keys()]) if (!this.isKept(id)) this.dropFull(id);
    if (current) {
      touch(this.full, current);
      touch(this.previews, current);
    }
  }

  previewOf(pageId: string): PageImage<T> | undefined {
    return this.previews.get(pageId);
  }

  fullOf(pageId: string): PageImage<T> | undefined {
    return this.full.get(pageId);
  }

  get fullBytes(): number {
    return sum(this.full);
  }

  get previewBytes(): number {
    return sum(this.previews);
  }

  /** Whether a full image of this size would be taken for the page. */
  admits(pageId: string, bytes: number): boolean {
    if (!this.isKept(pageId)) return false;
    if (pageId === this.current) return true;
    const currentBytes = this.current ? (this.full.get(this.current)?.bytes ?? 0) : 0;
    return currentBytes + bytes <= this.fullBudget;
  }

  /**
   * Takes a page's full image, making room by dropping the least recently
   * used full images but never the current page's. An image that is not
   * taken is destroyed; answers whether it was taken.
   */
  putFull(pageId: string, image: PageImage<T>): boolean {
    if (!this.admits(pageId, image.bytes)) {
      this.destroyImage(image);
      return false;
    }
    this.dropFull(pageId);
    this.full.set(pageId, image);
    for (const id of [...this.full.keys()]) {
      if (sum(this.full) <= this.fullBudget) break;
      if (id !== pageId && id !== this.current) this.dropFull(id);
    }
    return true;
  }

  putPreview(pageId: string, image: PageImage<T>): void {
    const old = this.previews.get(pageId);
    this.previews.delete(pageId);
    if (old) this.destroyImage(old);
    this.previews.set(pageId, image);
    for (const id of [...this.previews.keys()]) {
      if (sum(this.previews) <= this.previewBudget) break;
      if (id !== pageId && id !== this.current) this.dropPreview(id);
    }
  }

  /** Drops every image of one document, whose file changed on disk. */
  forgetDocument(pdfId: string): void {
    const ofDocument = (id: string) => id.startsWith(pdfId + ':');
    for (const id of [...this.full.keys()].filter(ofDocument)) this.dropFull(id);
    for (const id of [...this.previews.keys()].filter(ofDocument)) this.dropPreview(id);
  }

  /** Destroys everything, as when the renderer goes. */
  clear(): void {
    for (const id of [...this.full.keys()]) this.dropFull(id);
    for (const id of [...this.previews.keys()]) this.dropPreview(id);
    this.current = null;
    this.neighbours.clear();
  }

  private isKept(pageId: string): boolean {
    return pageId === this.current || this.neighbours.has(pageId);
  }

  private dropFull(pageId: string): void {
    const image = this.full.get(pageId);
    this.full.delete(pageId);
    if (image) this.destroyImage(image);
  }

  private dropPreview(pageId: string): void {
    const image = this.previews.get(pageId);
    this.previews.delete(pageId);
    if (image) this.destroyImage(image);
  }

  private destroyImage(image: PageImage<T>): void {
    for (const part of image.parts) this.destroy(part.texture);
  }
}

function touch<V>(map: Map<string, V>, key: string): void {
  const value = map.get(key);
  if (value === undefined) return;
  map.delete(key);
  map.set(key, value);
}

function sum<T>(map: Map<string, PageImage<T>>): number {
  let total = 0;
  for (const image of map.values()) total += image.bytes;
  return total;
}
