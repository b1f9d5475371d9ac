// Fast, mixed sequences of presses, moves, Escape, tool keys, wheel zooms,
// fits and undo, replayed from fixed seeds: whatever the order, a shape never
// starts on a point of the one before, and no stored markup is left with
// fewer points than its type needs.
import type { Markup, Point } from '../../model/markup';
import { isDegenerate } from '../../model/markup';
import { drawSetup } from './drawTestKit';

/** A small seeded generator (mulberry32), so that a failing sequence replays. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const NEEDS: Partial<Record<string, number>> = { area: 3, linear: 2, segment: 2, ruler: 2, count: 1 };

/** What is wrong with a stored markup, or null. */
function fault(m: Markup): string | null {
  const needs = NEEDS[m.type];
  if (needs === undefined) return null;
  if (m.paths.length === 0) return `${m.type} ${m.id} has no path`;
  const short = m.paths.findIndex((path) => path.length < needs);
  if (short >= 0) return `${m.type} ${m.id} path ${short} has ${m.paths[short].length} points`;
  if (m.type !== 'count' && m.type !== 'ruler' && isDegenerate(m.type, m.properties)) return `${m.type} ${m.id} measures 0`;
  return null;
}

type Kit = ReturnType<typeof drawSetup>;
const TOOL_KEYS = ['1', '2', '3', '4', 'v'];

function run(seed: number, steps: number): string[] {
  const next = random(seed);
  const kit: Kit = drawSetup('segment');
  const at = (): Point => ({ x: Math.round(next() * 40) * 25, y: Math.round(next() * 40) * 25 });
  const problems: string[] = [];
  const log: string[] = [];
  const check = (step: number) => {
    const inProgress = kit.h.tools.lastPointInProgress() !== null;
    for (const m of kit.page()) {
      // the markup a shape in progress is drawn into may still be short of points
      if (inProgress && kit.state().selectedMarkupIds.includes(m.id)) continue;
      const wrong = fault(m);
      if (wrong) problems.push(`seed ${seed} step ${step}: ${wrong} after ${log.slice(-6).join(', ')}`);
    }
  };
  for (let step = 0; step < steps; step++) {
    const r = next();
    if (r < 0.45) {
      const p = at();
      log.push(`click ${p.x},${p.y}`);
      kit.h.pointerMove(p);
      kit.h.click(p);
      // a press after Escape or a tool change starts afresh: the shape holds that press alone
      const points =
        kit.h.tools.activeTool && 'pointsInProgress' in kit.h.tools.activeTool ? (kit.h.tools.activeTool as { pointsInProgress: Point[] | null }).pointsInProgress : null;
      const fresh = log.at(-2) === 'Escape' || log.at(-2)?.startsWith('key ');
      // (the press may snap to a vertex near it)
      if (fresh && points && points.length !== 1) {
        problems.push(`seed ${seed} step ${step}: the shape after ${log.at(-2)} holds ${JSON.stringify(points)}`);
      }
    } else if (r < 0.6) {
      const p = at();
      log.push(`move ${p.x},${p.y}`);
      kit.h.pointerMove(p);
    } else if (r < 0.7) {
      log.push('Escape');
      kit.h.key('Escape');
      if (kit.h.tools.lastPointInProgress() !== null) problems.push(`seed ${seed} step ${step}: a point survives Escape`);
    } else if (r < 0.82) {
      const key = TOOL_KEYS[Math.floor(next() * TOOL_KEYS.length)];
      const before = kit.state().activeTool;
      kit.h.key(key);
      const changed = kit.state().activeTool !== before;
      log.push(changed ? `key ${key}` : `same tool ${key}`);
      if (changed && kit.h.tools.lastPointInProgress() !== null) {
        problems.push(`seed ${seed} step ${step}: a point survives the change to ${kit.state().activeTool}`);
      }
    } else if (r < 0.9) {
      // a wheel zoom: the pointer events carry the new zoom
      kit.h.zoom = Math.min(8, Math.max(0.1, kit.h.zoom * (next() < 0.5 ? 1.25 : 0.8)));
      log.push(`wheel ${kit.h.zoom.toFixed(2)}`);
    } else if (r < 0.95) {
      log.push('f');
      kit.h.key('f');
      kit.h.zoom = 0.4;
    } else if (r < 0.97) {
      log.push('Enter');
      kit.h.key('Enter');
    } else if (r < 0.985) {
      log.push('Ctrl+Z');
      kit.h.key('z', { ctrlKey: true });
      if (kit.h.tools.lastPointInProgress() !== null) problems.push(`seed ${seed} step ${step}: a point survives Ctrl+Z`);
    } else {
      // a key that lands between the press and the release of a click
      const p = at();
      const key = next() < 0.5 ? 'Escape' : TOOL_KEYS[Math.floor(next() * TOOL_KEYS.length)];
      log.push(`press ${p.x},${p.y} with ${key}`);
      kit.h.pointerDown(p);
      kit.h.key(key);
      kit.h.pointerUp(p);
    }
    check(step);
  }
  kit.h.key('Escape');
  check(steps);
  return problems;
}

describe('fast drawing sequences', () => {
  it.each(Array.from({ length: 40 }, (_, i) => 1000 + i))('seed %i leaves no stale point and no short markup', (seed) => {
    expect(run(seed, 300)).toEqual([]);
  });
});
