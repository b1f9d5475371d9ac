// Frames are drawn on demand: a change asks for one, several asks before it
// is drawn give one frame, and an animation asks again from inside its own
// frame. Nothing asked, nothing drawn: an idle page costs no work at all.

export interface FrameClock {
  request(run: (now: number) => void): number;
  cancel(handle: number): void;
}

export const animationFrames: FrameClock = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export class FrameDemand {
  /** Frames drawn since this was made. */
  drawn = 0;
  private handle = 0;
  private asked = false;

  constructor(
    private readonly clock: FrameClock,
    private readonly draw: (now: number) => void,
  ) {}

  get pending(): boolean {
    return this.asked;
  }

  request = (): void => {
    if (this.asked) return;
    this.asked = true;
    this.handle = this.clock.request((now) => {
      this.asked = false;
      this.handle = 0;
      this.drawn++;
      this.draw(now);
    });
  };

  cancel(): void {
    if (this.asked) this.clock.cancel(this.handle);
    this.asked = false;
    this.handle = 0;
  }
}
