// The markup and label layers shown as one picture of the area around the
// screen. Drawing thousands of markups every frame is far too slow for a
// software renderer; a pan only moves the picture, and it is taken again when
// the markups change, the view leaves the area, or the view rests at a zoom or
// offset the picture does not match texel for pixel.
import { Container, Culler, Matrix, RenderTexture, Sprite, type Renderer } from 'pixi.js';
import { areaBox, areaCovers, areaSharp, snapshotArea, type SnapshotArea } from './snapshotPlan';
import type { Box, Size, ViewState } from '../view/viewMath';

export interface SnapshotDeps {
  renderer: Renderer;
  /** Drawn into the picture in this order; kept out of the frame's own pass. */
  layers: readonly Container[];
  view(): ViewState;
  screen(): Size;
  devicePixelRatio(): number;
  /** True while markups are still drawn for an earlier zoom; the picture is then only scaled. */
  zoomSettling(): boolean;
  /** Frames are drawn on demand: asks for the one that retakes a picture the view has left blurred. */
  requestFrame(): void;
}

export class MarkupSnapshot {
  readonly sprite = new Sprite();
  /** Pictures taken since the scene was built, and the longest one took, in ms. */
  taken = 0;
  longestTakeMs = 0;
  private texture: RenderTexture | null = null;
  private area: SnapshotArea | null = null;
  private content: Box | null = null;
  private stale = true;
  private lastView: ViewState | null = null;
  private readonly maxSide: number;

  constructor(private readonly deps: SnapshotDeps) {
    this.maxSide = maxTextureSide(deps.renderer);
    for (const layer of deps.layers) layer.includeInBuild = false;
    this.sprite.label = 'markup-snapshot';
    this.sprite.visible = false;
    // the markups beneath take the pointer; the picture of them must not hide them
    this.sprite.eventMode = 'none';
    deps.renderer.runners.prerender.add(this);
  }

  /** Something in the layers changed: the next frame takes a new picture. */
  invalidate(): void {
    this.stale = true;
  }

  /** Runs before every render of the renderer; only the frame of the whole stage is looked at. */
  prerender(options: { container: Container }): void {
    if (this.deps.layers.includes(options.container)) return;
    const view = this.deps.view();
    const still = !!this.lastView && this.lastView.x === view.x && this.lastView.y === view.y && this.lastView.scale === view.scale;
    this.lastView = { ...view };
    if (this.needsRetake(view, still)) {
      const start = performance.now();
      this.take(view);
      this.longestTakeMs = Math.max(this.longestTakeMs, performance.now() - start);
    }
    else if (!still && this.blurredAt(view)) this.deps.requestFrame();
  }

  /** The picture is shown scaled or off the pixel grid; it is retaken once the view holds still. */
  private blurredAt(view: ViewState): boolean {
    return !!this.area && !this.deps.zoomSettling() && !areaSharp(this.area, view, this.ratio());
  }

  private needsRetake(view: ViewState, still: boolean): boolean {
    if (this.stale || !this.content) return true;
    const screen = this.deps.screen();
    if (!this.area) return !!snapshotArea(view, screen, this.content, this.ratio(), this.maxSide);
    if (!areaCovers(this.area, view, screen, this.content)) return true;
    return still && !this.deps.zoomSettling() && !areaSharp(this.area, view, this.ratio());
  }

  private ratio(): number {
    return this.deps.devicePixelRatio() || 1;
  }

  private take(view: ViewState): void {
    this.stale = false;
    this.content = this.contentBounds();
    this.area = this.content ? snapshotArea(view, this.deps.screen(), this.content, this.ratio(), this.maxSide) : null;
    const area = this.area;
    if (!area) {
      this.sprite.visible = false;
      return;
    }
    const texture = this.textureOf(area.texelsWide, area.texelsHigh);
    this.cullOutside(area, view);
    const r = area.resolution;
    const transform = new Matrix(r, 0, 0, r, -area.x * r, -area.y * r);
    // pointer events are hit tested from the last container rendered: the stage, not a layer drawn here
    const last = this.deps.renderer as unknown as { _lastObjectRendered: Container };
    const stage = last._lastObjectRendered;
    this.deps.layers.forEach((container, i) => {
      this.deps.renderer.render({ container, target: texture, transform, clear: i === 0, clearColor: [0, 0, 0, 0] });
    });
    last._lastObjectRendered = stage;
    this.sprite.texture = texture;
    this.sprite.position.set(area.x, area.y);
    this.sprite.scale.set(1 / r);
    this.sprite.visible = true;
    this.taken++;
  }

  /** World bounds of everything in the layers (the layers sit at the view's origin). */
  private contentBounds(): Box | null {
    let box: Box | null = null;
    for (const layer of this.deps.layers) {
      if (layer.children.length === 0) continue;
      const b = layer.getLocalBounds();
      if (!(b.width > 0) || !(b.height > 0)) continue;
      const next = { x: b.x, y: b.y, width: b.width, height: b.height };
      box = box ? union(box, next) : next;
    }
    return box;
  }

  private textureOf(width: number, height: number): RenderTexture {
    if (!this.texture) {
      this.texture = RenderTexture.create({ width, height, antialias: true, dynamic: true });
    } else if (this.texture.width !== width || this.texture.height !== height) {
      this.texture.resize(width, height);
    }
    return this.texture;
  }

  /** Leaves out of the picture what lies outside its area; on screen nothing is culled. */
  private cullOutside(area: SnapshotArea, view: ViewState): void {
    const box = areaBox(area);
    const onStage = { x: box.x * view.scale + view.x, y: box.y * view.scale + view.y, width: box.width * view.scale, height: box.height * view.scale };
    for (const layer of this.deps.layers) {
      for (const child of layer.children) {
        // a group of markups is not culled itself: its markups are, one by one
        for (const culled of child.isRenderGroup ? child.children : [child]) culled.cullable = true;
        Culler.shared.cull(child, onStage, false);
      }
    }
  }

  destroy(): void {
    this.deps.renderer.runners.prerender.remove(this);
    this.sprite.destroy();
    this.texture?.destroy(true);
    this.texture = null;
  }
}

/** The largest texture side the GPU takes; 4096 when the back end does not say. */
function maxTextureSide(renderer: Renderer): number {
  const gl = (renderer as { gl?: WebGL2RenderingContext }).gl;
  const side = gl ? Number(gl.getParameter(gl.MAX_TEXTURE_SIZE)) : NaN;
  return side > 0 ? side : 4096;
}

function union(a: Box, b: Box): Box {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
}
