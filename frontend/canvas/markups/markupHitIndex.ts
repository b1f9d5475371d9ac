// Hit testing over the markup layer looks only at the markups whose bounds
// hold the pointer. Pixi's own walk tests every child, thousands of them on
// every pointer move. The markups may sit in groups inside the layer (at
// its origin); the index takes them in drawing order across the groups.
import { Bounds, type Container, type EventBoundary, type EventMode, type Point } from 'pixi.js';

/** Side of a grid cell in layer units (page points at zoom 3). */
export const HIT_CELL = 128;
/** A child spanning more cells than this is kept in one list tested everywhere. */
const MAX_CELLS = 256;

type HitFn = (object: Container, at: Point) => boolean;
type HitWalk = (target: Container, eventMode: EventMode | undefined, at: Point, testFn: HitFn, pruneFn: HitFn) => Container[] | null;

/** A grid over the bounds of a layer's children, built when first asked after a change. */
export class MarkupHitIndex {
  private cells: Map<string, number[]> | null = null;
  private everywhere: number[] = [];
  private order: Container[] = [];
  /** Grids built since the layer was indexed. */
  built = 0;

  /** `drawOrder` lists the markups from the bottom up: by default the layer's own children, sorted as the render pass sorts them. */
  constructor(
    readonly layer: Container,
    private readonly drawOrder: () => Container[] = () => {
      layer.sortChildren();
      return [...layer.children];
    },
  ) {}

  /** The layer's children moved, changed or were replaced. */
  invalidate(): void {
    this.cells = null;
  }

  /** The children whose bounds hold the point (layer coordinates), topmost first. */
  candidatesAt(x: number, y: number): Container[] {
    const cells = this.cells ?? this.build();
    const found = new Set(this.everywhere);
    for (const i of cells.get(cellKey(Math.floor(x / HIT_CELL), Math.floor(y / HIT_CELL))) ?? []) found.add(i);
    return [...found]
      .sort((a, b) => b - a)
      .map((i) => this.order[i])
      .filter((child) => child.parent === this.layer || child.parent?.parent === this.layer);
  }

  private build(): Map<string, number[]> {
    // the hit test must see the order the render pass draws
    this.order = this.drawOrder();
    this.everywhere = [];
    const cells = new Map<string, number[]>();
    const bounds = new Bounds();
    this.order.forEach((child, i) => {
      bounds.clear();
      child.updateLocalTransform();
      bounds.addBounds(child.getLocalBounds(), child.localTransform);
      if (!(bounds.width >= 0) || !(bounds.height >= 0)) return;
      const x0 = Math.floor(bounds.minX / HIT_CELL);
      const x1 = Math.floor(bounds.maxX / HIT_CELL);
      const y0 = Math.floor(bounds.minY / HIT_CELL);
      const y1 = Math.floor(bounds.maxY / HIT_CELL);
      if (!((x1 - x0 + 1) * (y1 - y0 + 1) <= MAX_CELLS)) {
        this.everywhere.push(i);
        return;
      }
      for (let cx = x0; cx <= x1; cx++) {
        for (let cy = y0; cy <= y1; cy++) {
          const key = cellKey(cx, cy);
          const list = cells.get(key);
          if (list) list.push(i);
          else cells.set(key, [i]);
        }
      }
    });
    this.cells = cells;
    this.built++;
    return cells;
  }
}

function cellKey(x: number, y: number): string {
  return `${x},${y}`;
}

/**
 * Makes the boundary's hit test visit, inside the index's layer, only the
 * children the index names for the point; everywhere else it walks as before.
 */
export function pruneHitsByIndex(boundary: EventBoundary, index: MarkupHitIndex): void {
  // the walk is protected in pixi's types; it is replaced on this one instance
  const owner = boundary as unknown as { hitTestRecursive: HitWalk };
  const walk = owner.hitTestRecursive;
  const layer = index.layer;
  owner.hitTestRecursive = function (this: unknown, target, eventMode, at, testFn, pruneFn) {
    if (target !== layer) return walk.call(this, target, eventMode, at, testFn, pruneFn);
    if (isOff(layer)) return null;
    if (pruneFn(layer, at)) return null;
    const local = layer.worldTransform.applyInverse(at);
    const childMode = (child: Container): EventMode | undefined => (eventMode === 'static' || eventMode === 'dynamic' ? eventMode : child.eventMode);
    for (const child of index.candidatesAt(local.x, local.y)) {
      // a markup in a group is reached through its group, as pixi's own walk would
      const group = child.parent !== layer ? child.parent : null;
      if (group && (isOff(group) || pruneFn(group, at))) continue;
      const groupMode = group ? childMode(group) : eventMode;
      const mode = groupMode === 'static' || groupMode === 'dynamic' ? groupMode : child.eventMode;
      const hit = owner.hitTestRecursive.call(this, child, mode, at, testFn, pruneFn);
      if (!hit) continue;
      if (hit.length > 0 && !hit[hit.length - 1].parent) continue;
      if (group && (hit.length > 0 || group.isInteractive())) hit.push(group);
      if (hit.length > 0 || layer.isInteractive()) hit.push(layer);
      return hit;
    }
    // the layer itself takes no hits: it has no shape of its own
    return null;
  };
}

/** Whether pixi's walk would skip a container and all it holds. */
function isOff(c: Container): boolean {
  return !c.visible || !c.renderable || !c.measurable || c.eventMode === 'none' || !c.interactiveChildren;
}
