// One compared page on screen: the sprites of its image under the tint
// filter. An image the page layer's cache owns is only borrowed: the cache may
// destroy it at any time (budget, page change, file change), so the page
// watches its textures and empties itself the moment one goes, before any
// frame could draw it.
import { Container, Sprite, type Texture } from 'pixi.js';
import type { PagePosition } from '../../pageImages/pageLoader';
import type { ComparedImage } from './compareLoader';
import { TintFilter, type Rgb } from './compareTint';

export class ComparedPage {
  readonly container = new Container();
  private shown: ComparedImage<Texture> | null = null;
  private unwatch: (() => void)[] = [];
  private readonly tint: TintFilter;

  constructor(
    readonly page: PagePosition,
    tint: Rgb,
    /** A borrowed texture went; the page shows nothing until it is given another image. */
    private readonly onLost: (page: ComparedPage) => void,
  ) {
    this.tint = new TintFilter(tint);
    this.container.filters = [this.tint];
  }

  get opacity(): number {
    return this.tint.opacity;
  }

  set opacity(value: number) {
    this.tint.opacity = value;
  }

  get sharp(): boolean {
    return !!this.shown?.sharp;
  }

  get image(): ComparedImage<Texture> | null {
    return this.shown;
  }

  /** The page's size in world units, as its image covers it. */
  get size(): { width: number; height: number } {
    let width = 0;
    let height = 0;
    for (const p of this.shown?.image.parts ?? []) {
      width = Math.max(width, p.x + p.width);
      height = Math.max(height, p.y + p.height);
    }
    return { width, height };
  }

  show(next: ComparedImage<Texture>): void {
    if (next.image === this.shown?.image) return;
    this.release();
    this.shown = next;
    for (const part of next.image.parts) {
      const sprite = new Sprite(part.texture);
      sprite.position.set(part.x, part.y);
      sprite.setSize(part.width, part.height);
      this.container.addChild(sprite);
      if (next.owned) continue;
      const lost = () => {
        this.release();
        this.onLost(this);
      };
      part.texture.once('destroy', lost);
      this.unwatch.push(() => part.texture.off('destroy', lost));
    }
  }

  destroy(): void {
    if (this.container.destroyed) return;
    this.release();
    this.tint.destroy();
    this.container.destroy({ children: true });
  }

  /** Empties the page; an image of its own is destroyed, a borrowed one left to the cache. */
  private release(): void {
    for (const off of this.unwatch.splice(0)) off();
    for (const child of this.container.removeChildren()) child.destroy();
    if (this.shown?.owned) for (const part of this.shown.image.parts) part.texture.destroy(true);
    this.shown = null;
  }
}
