// One compared page on screen: the sprites of its image, and the sharp tiles
// of a closer view over them, under the tint filter. An image the page layer's cache owns is only borrowed: the cache may
// destroy it at any time (budget, page change, file change), so the page
// watches its textures and empties itself the moment one goes, before any
// frame could draw it; a tile the cache destroys just leaves the image under it.
import { Container, Sprite, type Texture } from 'pixi.js';
import type { SharpLayer } from '../../pageImages/highRes';
import type { PagePosition } from '../../pageImages/pageLoader';
import type { ComparedImage } from './compareLoader';
import { TintFilter, type Rgb } from './compareTint';
import { WORLD_UNITS_PER_POINT } from '../../../model/units';

export class ComparedPage {
  readonly container = new Container();
  private shown: ComparedImage<Texture> | null = null;
  /** The image's sprites, first in the container, under any sharp tiles. */
  private sprites: Sprite[] = [];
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

  get image(): ComparedImage<Texture> | null {
    return this.shown;
  }

  /** Image pixels a point of the image shown, 3 world units a point; 0 while it shows nothing. */
  get imageZoom(): number {
    const first = this.shown?.image.parts[0];
    if (!first || !(first.width > 0)) return 0;
    return (first.texture.width / first.width) * WORLD_UNITS_PER_POINT;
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
      this.container.addChildAt(sprite, this.sprites.length);
      this.sprites.push(sprite);
      if (next.owned) continue;
      const lost = () => {
        this.release();
        this.onLost(this);
      };
      part.texture.once('destroy', lost);
      this.unwatch.push(() => part.texture.off('destroy', lost));
    }
  }

  /** A layer of one zoom's tiles over the image, drawn at `scale` world units a pixel; the tiles stay the cache's. */
  sharpLayer(scale: number, requestFrame: () => void): SharpLayer<Texture> {
    const layer = new Container({ label: 'sharp' });
    layer.scale.set(scale);
    this.container.addChild(layer);
    return {
      add: (texture, x, y) => {
        if (layer.destroyed) return;
        const sprite = new Sprite(texture);
        sprite.position.set(x, y);
        layer.addChild(sprite);
        const lost = () => {
          if (sprite.destroyed) return;
          sprite.destroy();
          requestFrame();
        };
        texture.once('destroy', lost);
        sprite.once('destroyed', () => texture.off('destroy', lost));
        requestFrame();
      },
      remove: () => {
        if (!layer.destroyed) layer.destroy({ children: true });
        requestFrame();
      },
    };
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
    for (const sprite of this.sprites.splice(0)) sprite.destroy();
    if (this.shown?.owned) for (const part of this.shown.image.parts) part.texture.destroy(true);
    this.shown = null;
  }
}
