// The markup and label layers shown as one picture of the area around the
// screen. Drawing thousands of markups every frame is far too slow for a
// software renderer; a pan only moves the picture, and it is taken again when
// the markups change, the view leaves the area, or the view rests at a zoom or
// offset the picture does not match texel for pixel. A picture of very many
// markups is drawn a few groups per task into a second texture, and shown
// once it is whole.
import { Container, Culler, Matrix, RenderTexture, Sprite, updateRenderGroupTransform, type RenderGroup, type Renderer } from 'pixi.js';
import { PictureSlices, drawnInSlices, type PictureUnit } from './pictureSlices';
import { TaskSlot } from './taskSlot';
import { areaBox, areaCovers, areaSharp, snapshotArea, type SnapshotArea } from './snapshotPlan';
import type { Size, ViewState } from '../../model/viewMath';
import type { Box } from '../../project/rect';

export interface SnapshotDeps {
  renderer: Renderer;
  /** Drawn into the picture in this order; kept out of the frame's own pass, which only moves them with the view. */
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
  /** Pictures taken since the scene was built, and the longest one (or slice of one) took, in ms. */
  taken = 0;
  longestTakeMs = 0;
  private texture: RenderTexture | null = null;
  /** The picture being drawn a slice per task, and the texture it goes into. */
  private pending: PendingPicture | null = null;
  private spare: RenderTexture | null = null;
  private readonly sliceTask = new TaskSlot(() => this.runSlice());
  /** Set while the picture's own renders run: their prerender calls are not frames. */
  private drawing = false;
  private readonly blank = new Container();
  private area: SnapshotArea | null = null;
  private content: Box | null = null;
  private stale = true;
  private lastView: ViewState | null = null;
  private readonly maxSide: number;
  private readonly releaseFramePass: () => void;

  constructor(private readonly deps: SnapshotDeps) {
    this.maxSide = maxTextureSide(deps.renderer);
    for (const layer of deps.layers) layer.includeInBuild = false;
    this.releaseFramePass = keepOutOfFramePass(deps.renderer, deps.layers, () => this.drawing);
    this.sprite.label = 'markup-snapshot';
    this.sprite.visible = false;
    // the markups beneath take the pointer; the picture of them must not hide them
    this.sprite.eventMode = 'none';
    deps.renderer.runners.prerender.add(this);
  }

  /** Whether the picture shown is whole and shows the layers as they are. */
  get current(): boolean {
    return !this.stale && this.pending === null;
  }

  /** Something in the layers changed: the next frame takes a new picture. */
  invalidate(): void {
    this.stale = true;
  }

  /** Runs before every render of the renderer; only the frame of the whole stage is looked at. */
  prerender(options: { container: Container }): void {
    if (this.drawing || this.deps.layers.includes(options.container)) return;
    const view = this.deps.view();
    const still = !!this.lastView && this.lastView.x === view.x && this.lastView.y === view.y && this.lastView.scale === view.scale;
    this.lastView = { ...view };
    if (this.needsRetake(view, still)) {
      const start = performance.now();
      this.take(view);
      this.longestTakeMs = Math.max(this.longestTakeMs, performance.now() - start);
    } else if (!still && this.blurredAt(view)) this.deps.requestFrame();
  }

  /** The picture is shown scaled or off the pixel grid; it is retaken once the view holds still. */
  private blurredAt(view: ViewState): boolean {
    const area = this.pending?.area ?? this.area;
    return !!area && !this.deps.zoomSettling() && !areaSharp(area, view, this.ratio());
  }

  /** A picture under way is judged as the one it will be. */
  private needsRetake(view: ViewState, still: boolean): boolean {
    const content = this.pending?.content ?? this.content;
    const area = this.pending?.area ?? this.area;
    if (this.stale || !content) return true;
    const screen = this.deps.screen();
    if (!area) return !!snapshotArea(view, screen, content, this.ratio(), this.maxSide);
    if (!areaCovers(area, view, screen, content)) return true;
    return still && !this.deps.zoomSettling() && !areaSharp(area, view, this.ratio());
  }

  private ratio(): number {
    return this.deps.devicePixelRatio() || 1;
  }

  private take(view: ViewState): void {
    this.stale = false;
    this.cancelPending();
    const units = this.pictureUnits();
    const sliced = drawnInSlices(units);
    // the bounds of that many objects cost seconds: the picture then takes the whole area around the screen
    const content = sliced ? EVERYWHERE : this.contentBounds();
    const area = content ? snapshotArea(view, this.deps.screen(), content, this.ratio(), this.maxSide) : null;
    if (!area) {
      this.content = content;
      this.area = null;
      this.sprite.visible = false;
      return;
    }
    if (sliced) {
      this.pending = { area, content: EVERYWHERE, slices: new PictureSlices(units), texture: this.spareOf(area) };
      this.sliceTask.schedule();
      return;
    }
    this.content = content;
    this.area = area;
    const texture = this.textureOf(area.texelsWide, area.texelsHigh);
    this.cullOutside(stageBox(area, view));
    this.drawInto(texture, area, this.deps.layers, true);
    this.show(texture, area);
  }

  private show(texture: RenderTexture, area: SnapshotArea): void {
    this.sprite.texture = texture;
    this.sprite.position.set(area.x, area.y);
    this.sprite.scale.set(1 / area.resolution);
    this.sprite.visible = true;
    this.taken++;
  }

  /** Renders containers into the picture's texture at the area's place and resolution. */
  private drawInto(texture: RenderTexture, area: SnapshotArea, containers: readonly Container[], clearFirst: boolean): void {
    const r = area.resolution;
    const transform = new Matrix(r, 0, 0, r, -area.x * r, -area.y * r);
    // pointer events are hit tested from the last container rendered: the stage, not a layer drawn here
    const last = this.deps.renderer as unknown as { _lastObjectRendered: Container };
    const stage = last._lastObjectRendered;
    this.drawing = true;
    try {
      containers.forEach((container, i) => {
        this.deps.renderer.render({ container, target: texture, transform, clear: clearFirst && i === 0, clearColor: [0, 0, 0, 0] });
      });
    } finally {
      this.drawing = false;
      last._lastObjectRendered = stage;
    }
  }

  /**
   * What a picture drawn in slices renders one call at a time, in drawing
   * order: each object of a layer that holds render groups (the markup
   * groups), and a layer of plain objects (the labels) whole.
   */
  private pictureUnits(): PictureUnit<Container>[] {
    const units: PictureUnit<Container>[] = [];
    for (const layer of this.deps.layers) {
      if (!layer.visible || layer.children.length === 0) continue;
      layer.sortChildren();
      if (!layer.children.some((c) => c.isRenderGroup)) {
        units.push({ target: layer, objects: layer.children.length });
        continue;
      }
      for (const child of layer.children) {
        if (child.visible) units.push({ target: child, objects: child.isRenderGroup ? Math.max(1, child.children.length) : 1 });
      }
    }
    return units;
  }

  /** Draws one slice of the pending picture; shows it once it is whole. */
  private runSlice(): void {
    const pending = this.pending;
    if (!pending) return;
    // the layers changed meanwhile: the next frame starts again
    if (this.stale) {
      this.deps.requestFrame();
      return;
    }
    const gl = (this.deps.renderer as { gl?: WebGL2RenderingContext }).gl;
    const start = performance.now();
    if (pending.slices.first) this.drawInto(pending.texture, pending.area, [this.blank], true);
    pending.slices.runSlice(
      (unit) => {
        if (unit.destroyed) return;
        this.cullOutside(stageBox(pending.area, this.deps.view()), unit);
        this.drawInto(pending.texture, pending.area, [unit], false);
      },
      // the drawing is queued on the GPU: the slice waits for it, so that its cost is known and paid here
      () => gl?.finish(),
      () => performance.now(),
    );
    this.longestTakeMs = Math.max(this.longestTakeMs, performance.now() - start);
    if (!pending.slices.done) {
      this.sliceTask.schedule();
      return;
    }
    this.pending = null;
    this.spare = this.texture;
    this.texture = pending.texture;
    this.content = pending.content;
    this.area = pending.area;
    this.show(pending.texture, pending.area);
    this.deps.requestFrame();
  }

  private cancelPending(): void {
    this.sliceTask.cancel();
    if (this.pending) this.spare = this.pending.texture;
    this.pending = null;
  }

  /** The texture a picture drawn in slices goes into: never the one on screen. */
  private spareOf(area: SnapshotArea): RenderTexture {
    const { texelsWide: width, texelsHigh: height } = area;
    if (!this.spare) return RenderTexture.create({ width, height, antialias: true, dynamic: true });
    if (this.spare.width !== width || this.spare.height !== height) this.spare.resize(width, height);
    return this.spare;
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

  /**
   * Leaves out of the picture what lies outside its area (given in stage
   * coordinates); on screen nothing is culled. Culls the objects of every
   * layer, or only those a unit of a sliced picture draws.
   */
  private cullOutside(onStage: Box, unit?: Container): void {
    const layers = this.deps.layers;
    const objects = !unit ? layers.flatMap((l) => l.children) : layers.includes(unit) ? unit.children : [unit];
    for (const child of objects) {
      // a group of markups is not culled itself: its markups are, one by one
      for (const culled of child.isRenderGroup ? child.children : [child]) culled.cullable = true;
      Culler.shared.cull(child, onStage, false);
    }
  }

  destroy(): void {
    this.cancelPending();
    this.releaseFramePass();
    this.deps.renderer.runners.prerender.remove(this);
    this.sprite.destroy();
    this.texture?.destroy(true);
    if (this.spare !== this.texture) this.spare?.destroy(true);
    this.blank.destroy();
    this.texture = null;
    this.spare = null;
  }
}

type GroupUpdate = (this: unknown, group: RenderGroup) => void;

/**
 * A frame of the stage updates every render group under it, the picture's
 * layers too: for a page of 100,000 markups seconds of instructions and
 * renderables that frame never draws. The frame's pass leaves the layers'
 * groups to the picture's own drawing and only carries their transforms
 * along with the view, which the hit test reads. Answers the undoing.
 */
function keepOutOfFramePass(renderer: Renderer, layers: readonly Container[], drawingPicture: () => boolean): () => void {
  // the update of a render group is private in pixi's types; a render runs it for each group, itself recursing
  const system = renderer.renderGroup as unknown as { _updateRenderGroups?: GroupUpdate } | undefined;
  const update = system?._updateRenderGroups;
  if (!system || !update) return () => {};
  system._updateRenderGroups = function (group) {
    if (drawingPicture() || !layers.includes(group.root)) update.call(this, group);
    else followTransforms(group);
  };
  return () => {
    system._updateRenderGroups = update;
  };
}

function followTransforms(group: RenderGroup): void {
  updateRenderGroupTransform(group);
  for (const child of group.renderGroupChildren) followTransforms(child);
}

interface PendingPicture {
  area: SnapshotArea;
  content: Box;
  slices: PictureSlices<Container>;
  texture: RenderTexture;
}

const EVERYWHERE: Box = { x: -1e12, y: -1e12, width: 2e12, height: 2e12 };

function stageBox(area: SnapshotArea, view: ViewState): Box {
  const box = areaBox(area);
  return { x: box.x * view.scale + view.x, y: box.y * view.scale + view.y, width: box.width * view.scale, height: box.height * view.scale };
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
