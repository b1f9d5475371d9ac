// The page textures the canvas holds: the image at fit of every page seen
// lately, and the sharper ones (tiles of the current page's levels, whole
// zoom-3 images of compared pages) only for the current page and the
// neighbours read ahead, under a byte budget. A page left behind drops to
// its image at fit, so coming back shows something at once. Over the
// budget, the tiles of the levels furthest from the view go first.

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

interface HeldTile<T> {
  texture: T;
  pageId: string;
  zoom: number;
  bytes: number;
}

/** The sharp tiles of the current page, by address, for the tile loader. */
export interface TileStore<T> {
  tileOf(address: string): T | undefined;
  /** Takes a tile's texture; `viewZoom` is the level the view shows now, kept longest. */
  putTile(address: string, pageId: string, zoom: number, texture: T, bytes: number, viewZoom: number): void;
  /** The tiles on screen, never evicted while they show; each view that shows tiles pins its own under its `owner`. */
  pinTiles(addresses: Iterable<string>, owner?: string): void;
}

export class PageTextureCache<T> implements TileStore<T> {
  /** In use order: least recently used first. */
  private readonly full = new Map<string, PageImage<T>>();
  private readonly previews = new Map<string, PageImage<T>>();
  private readonly tiles = new Map<string, HeldTile<T>>();
  private readonly pins = new Map<string, Set<string>>();
  private viewZoom = 0;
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
    this.dropTilesWhere((tile) => tile.pageId !== current);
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

  get tileBytes(): number {
    let total = 0;
    for (const tile of this.tiles.values()) total += tile.bytes;
    return total;
  }

  /** The most the cache holds, every level counted. */
  get budgetBytes(): number {
    return this.fullBudget + this.previewBudget;
  }

  /** Bytes of every texture held, all levels. */
  get totalBytes(): number {
    return this.fullBytes + this.tileBytes + this.previewBytes;
  }

  tileOf(address: string): T | undefined {
    const tile = this.tiles.get(address);
    if (tile) touch(this.tiles, address);
    return tile?.texture;
  }

  putTile(address: string, pageId: string, zoom: number, texture: T, bytes: number, viewZoom: number): void {
    const old = this.tiles.get(address);
    this.tiles.delete(address);
    if (old && old.texture !== texture) this.destroy(old.texture);
    this.tiles.set(address, { texture, pageId, zoom, bytes });
    this.viewZoom = viewZoom;
    this.fitSharp();
  }

  pinTiles(addresses: Iterable<string>, owner = 'page'): void {
    this.pins.set(owner, new Set(addresses));
    this.fitSharp();
  }

  private isPinned(address: string): boolean {
    for (const pinned of this.pins.values()) if (pinned.has(address)) return true;
    return false;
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
    this.fitSharp();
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
    this.dropTilesWhere((tile) => ofDocument(tile.pageId));
  }

  /** Destroys everything, as when the renderer goes. */
  clear(): void {
    for (const id of [...this.full.keys()]) this.dropFull(id);
    for (const id of [...this.previews.keys()]) this.dropPreview(id);
    this.dropTilesWhere(() => true);
    this.current = null;
    this.neighbours.clear();
  }

  /**
   * Drops tiles not on screen until whole images and tiles fit the budget:
   * those of the level furthest from the view's first, the least recently
   * used first within a level.
   */
  private fitSharp(): void {
    let over = this.fullBytes + this.tileBytes - this.fullBudget;
    if (over <= 0) return;
    const distance = (zoom: number) => (this.viewZoom > 0 ? Math.abs(Math.log2(zoom / this.viewZoom)) : 0);
    // a stable sort keeps the use order within a level
    const victims = [...this.tiles].filter(([address]) => !this.isPinned(address)).sort(([, a], [, b]) => distance(b.zoom) - distance(a.zoom));
    for (const [address, tile] of victims) {
      if (over <= 0) break;
      this.tiles.delete(address);
      this.destroy(tile.texture);
      over -= tile.bytes;
    }
  }

  private dropTilesWhere(test: (tile: HeldTile<T>) => boolean): void {
    for (const [address, tile] of [...this.tiles]) {
      if (!test(tile)) continue;
      this.tiles.delete(address);
      for (const pinned of this.pins.values()) pinned.delete(address);
      this.destroy(tile.texture);
    }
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
