import { describe, expect, it } from 'vitest';
import { FrameDemand, type FrameClock } from './frameDemand';

/** A clock whose frames run only when the test says so. */
function manualClock() {
  let queued: { handle: number; run: (now: number) => void }[] = [];
  let next = 0;
  const clock: FrameClock = {
    request: (run) => {
      queued.push({ handle: ++next, run });
      return next;
    },
    cancel: (handle) => {
      queued = queued.filter((q) => q.handle !== handle);
    },
  };
  const tick = () => {
    const due = queued;
    queued = [];
    for (const q of due) q.run(0);
  };
  return { clock, tick, queued: () => queued.length };
}

describe('frames on demand', () => {
  it('draws nothing until a change asks for a frame', () => {
    const c = manualClock();
    let draws = 0;
    const frames = new FrameDemand(c.clock, () => draws++);
    for (let i = 0; i < 5; i++) c.tick();
    expect([draws, frames.drawn, c.queued()]).toEqual([0, 0, 0]);
  });

  it('merges every ask before the frame into one frame, then goes quiet', () => {
    const c = manualClock();
    let draws = 0;
    const frames = new FrameDemand(c.clock, () => draws++);
    frames.request();
    frames.request();
    frames.request();
    expect(c.queued()).toBe(1);
    c.tick();
    c.tick();
    c.tick();
    expect([draws, frames.drawn, frames.pending]).toEqual([1, 1, false]);
  });

  it('keeps drawing while an animation asks from inside its frame, and stops with it', () => {
    const c = manualClock();
    let remaining = 3;
    const frames: FrameDemand = new FrameDemand(c.clock, () => {
      remaining--;
      if (remaining > 0) frames.request();
    });
    frames.request();
    for (let i = 0; i < 10; i++) c.tick();
    expect([frames.drawn, c.queued()]).toEqual([3, 0]);
  });

  it('a cancelled ask draws nothing and a later ask still draws', () => {
    const c = manualClock();
    const frames = new FrameDemand(c.clock, () => {});
    frames.request();
    frames.cancel();
    c.tick();
    expect(frames.drawn).toBe(0);
    frames.request();
    c.tick();
    expect(frames.drawn).toBe(1);
  });
});
