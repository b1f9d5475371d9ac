// How a picture of very many markups is drawn a few groups per task. The
// drawing of one slice is only known once the GPU has finished it, so each
// slice takes as many objects as the cost measured for the slices before it
// says fit in the budget (always at least one unit, and the first slice one
// unit alone).

/** A picture of more objects than this is drawn a slice per task. */
export const PICTURED_AT_ONCE_MAX = 10000;
/**
 * A picture of more render calls than this is too: each group costs its own
 * pass whatever it holds, and the groups of a page of 100,000 markups, made
 * before their markups are drawn, held a frame for over a second nearly empty.
 */
export const PICTURED_AT_ONCE_MAX_UNITS = 50;
/** What one slice may cost, in ms. */
export const PICTURE_SLICE_MS = 40;

export interface PictureUnit<T> {
  /** What one render call draws: a group of markups, or an object on its own. */
  target: T;
  /** The objects it holds; its cost is taken to follow them. */
  objects: number;
}

export class PictureSlices<T> {
  private next = 0;
  /** Measured ms per object; unknown until the first slice is done. */
  private msPerObject: number | null = null;

  constructor(
    private readonly units: readonly PictureUnit<T>[],
    private readonly budgetMs = PICTURE_SLICE_MS,
  ) {}

  get done(): boolean {
    return this.next >= this.units.length;
  }

  /** Whether the next slice is the first, which starts from an empty picture. */
  get first(): boolean {
    return this.next === 0;
  }

  /**
   * Runs one slice: hands `draw` the units that fit, then `settle`, which
   * answers once their drawing is finished; learns the cost from it.
   */
  runSlice(draw: (target: T) => void, settle: () => void, now: () => number): number {
    const start = now();
    const from = this.next;
    let objects = 0;
    while (!this.done) {
      const unit = this.units[this.next];
      if (this.next > from && !this.fits(objects + unit.objects)) break;
      draw(unit.target);
      objects += unit.objects;
      this.next++;
    }
    settle();
    const took = now() - start;
    if (objects > 0) this.msPerObject = took / objects;
    return this.next - from;
  }

  private fits(objects: number): boolean {
    return this.msPerObject !== null && objects * this.msPerObject <= this.budgetMs;
  }
}

/** Whether a picture of these units is drawn a slice per task. */
export function drawnInSlices<T>(units: readonly PictureUnit<T>[]): boolean {
  return units.length > PICTURED_AT_ONCE_MAX_UNITS || units.reduce((sum, u) => sum + u.objects, 0) > PICTURED_AT_ONCE_MAX;
}
