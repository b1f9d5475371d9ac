// Benchmarks of the page canvas on a sheet of real density: a generated
// 42 x 30 in mechanical plan (about 60,000 strokes and texts) with 5,000
// markups in the 1280 x 800 window. Each figure is printed beside its goal and
// the machine's load; the asserts check only that a benchmark did what it
// says (the page showed, the pointer moved, the view panned).
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openPlanProject, startApp, stopApp, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';
import { mechanicalPlan } from './plan_sheets.mjs';

const ALT = '\uE00A';
const DOC = 'e2e-bench-sheet';
const PAGE = `${DOC}:0`;
// 42 x 30 in
const SHEET = { width: 3024, height: 2160 };

let log = '';
let run;
let app;
let u;
let file;

const load = () => readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');
const say = (line) => console.log(`bench: ${line} [load ${load()}]`);
const scene = (expression) => app.execute(`const c = window.__BREVANTILE_CANVAS__; return (() => ${expression})();`);

const pt = (x, y) => ({ x, y });
const rect = (x, y, w, h) => [pt(x, y), pt(x + w, y), pt(x + w, y + h), pt(x, y + h)];

/** 5,000 areas and lines over the sheet, in world units (3 a point), all but a strip along its bottom. */
function manyMarkups() {
  const many = [];
  for (let i = 0; i < 5000; i++) {
    const x = 300 + (i % 100) * 85;
    const y = 300 + Math.floor(i / 100) * 95;
    many.push({ id: `m${i}`, type: i % 2 ? 'linear' : 'area', pageId: PAGE, paths: [i % 2 ? [pt(x, y), pt(x + 40, y + 80)] : rect(x, y, 40, 80)],
      properties: { color: i % 3 ? '#ef4444' : '#22c55e', lineType: i % 5 ? 'solid' : 'dashed', value: 3200 } });
  }
  return many;
}

// Every render of the pixi app is counted and timed, as are the pointer
// presses, moves and releases, so a gesture's frames are those drawn between
// its press and its release.
// A frame is known by the timeline's time, which every callback of one
// animation frame shares: a WebGL render and an overlay paint in the same
// frame count once.
const countRenders = () => app.execute(`const c = window.__BREVANTILE_CANVAS__;
  window.__renders = { times: [], paints: [], downs: [], ups: [], moves: [] };
  const frameTime = () => document.timeline?.currentTime ?? performance.now();
  if (!c.app.__counted) {
    const render = c.app.render.bind(c.app);
    c.app.render = (...args) => { window.__renders.times.push(frameTime()); return render(...args); };
    c.app.__counted = true;
    addEventListener('pointerdown', () => window.__renders.downs.push(performance.now()), true);
    addEventListener('pointermove', () => window.__renders.moves.push(performance.now()), true);
    for (const type of ['pointerup', 'mouseup']) addEventListener(type, () => window.__renders.ups.push(performance.now()), true);
  }
  const o = c.pointerOverlay;
  if (o && !o.__counted) {
    const paint = o.paint.bind(o);
    o.paint = () => { const before = o.stats.draws; paint(); if (o.stats.draws > before) window.__renders.paints.push(frameTime()); };
    o.__counted = true;
  }`);
const renders = () => app.execute('return window.__renders');

/** The driver is done when it has sent the input; waits until the page has read it too. */
async function inputRead() {
  let seen = -1;
  for (;;) {
    const { moves, ups } = await renders();
    if (moves.length + ups.length === seen) return;
    seen = moves.length + ups.length;
    await new Promise((r) => setTimeout(r, 500));
  }
}

/** Waits until the canvas has drawn nothing for half a second. */
async function quiet() {
  for (let i = 0; i < 60; i++) {
    await countRenders();
    await new Promise((r) => setTimeout(r, 500));
    if ((await renders()).times.length === 0 && !(await scene('c.redrawPending'))) return;
  }
  throw new Error('the canvas never came to rest');
}

/** Frames per second of the renders between the press and the release (the last move when no release was seen). */
/** Frames in which the WebGL stage or the pointer overlay drew, between the press and the release. */
function gestureFps({ times, paints, downs, ups, moves }) {
  const from = downs[0];
  const to = ups.length > 0 ? ups[ups.length - 1] : moves[moves.length - 1];
  const within = (list) => list.filter((t) => t >= from && t <= to);
  const webgl = within(times).length;
  const inside = [...new Set(within([...times, ...paints]))].sort((a, b) => a - b);
  const seconds = (to - from) / 1000;
  if (inside.length < 2) return { frames: inside.length, webgl, seconds, fps: 0 };
  return { frames: inside.length, webgl, seconds, fps: (inside.length - 1) / ((inside[inside.length - 1] - inside[0]) / 1000) };
}

async function canvasOrigin() {
  return scene('{ const r = c.app.canvas.getBoundingClientRect(); return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) }; }');
}

/** A press of `button` at `start`, moved back and forth by 12 by 6 pixels `count` times, `ms` apart, and released. */
function dragActions(button, start, count, ms) {
  const moves = [];
  for (let i = 1; i <= count; i++) moves.push({ type: 'pointerMove', duration: ms, x: start.x + (i % 2 ? 12 : 0), y: start.y + (i % 4 < 2 ? 6 : 0) });
  return [
    { type: 'pointerMove', duration: 0, x: start.x, y: start.y },
    { type: 'pointerDown', button },
    ...moves,
    { type: 'pointerMove', duration: ms, x: start.x + 12, y: start.y + 6 },
    { type: 'pointerUp', button },
  ];
}

/**
 * The ceiling in this window: the same renderer drawing only copies of the
 * page layer's sprites (the same textures on the GPU, the same view), moved
 * each frame as the gestures move the view, for 3 s while the scene itself
 * is asked for nothing.
 */
const bareFps = () => app.executeAsync(`const done = arguments[arguments.length - 1];
  const c = window.__BREVANTILE_CANVAS__;
  const Container = c.pageLayer.constructor;
  const copy = (node) => {
    let k;
    if (node.texture) k = new node.constructor(node.texture);
    else if (node.context) k = new node.constructor(node.context);
    else k = new Container();
    k.position.copyFrom(node.position); k.scale.copyFrom(node.scale);
    k.visible = node.visible; k.renderable = node.renderable; k.alpha = node.alpha;
    if (node.filters?.length) k.filters = node.filters;
    for (const child of node.children) k.addChild(copy(child));
    return k;
  };
  const bare = new Container(); const inner = new Container();
  const base = { x: c.view.position.x, y: c.view.position.y };
  inner.scale.copyFrom(c.view.scale); inner.addChild(copy(c.pageLayer)); bare.addChild(inner);
  let sprites = 0; (function walk(n) { if (n.texture && n.visible && n.renderable) sprites++; n.children.forEach(walk); })(bare);
  let frames = 0; const t0 = performance.now();
  (function frame(now) {
    if (now - t0 >= 3000) {
      bare.destroy({ children: true }); c.frames.request();
      return done({ fps: frames / ((now - t0) / 1000), sprites });
    }
    frames++;
    inner.position.set(base.x + (frames % 2 ? 12 : 0), base.y + (frames % 4 < 2 ? 6 : 0));
    c.app.renderer.render({ container: bare });
    requestAnimationFrame(frame);
  })(t0);`);

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-canvas-bench-'));
  const plan = mechanicalPlan(SHEET);
  file = writePdf(path.join(dir, 'mechanical.pdf'), { pages: [{ ...SHEET, content: plan.content }] });
  say(`sheet 42 x 30 in: ${plan.strokes} strokes and ${plan.texts} texts`);
  run = await startApp((text) => { log += text; });
  app = run.app;
  u = ui(app);
  const t0 = Date.now();
  await openPlanProject(app, { doc: DOC, file, pages: 1, name: 'Canvas bench', readyMs: 120000 });
  // sharp at fit: the one image made for the screen
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; const at = c.pageImages.previewOf('${PAGE}'); const p = c.pageLayer.getChildByLabel('page');
    return !!at && !!p && p.children.length === 1 && p.children[0].texture === at.parts[0].texture`, 180000);
  say(`the sheet showed sharp at fit ${((Date.now() - t0) / 1000).toFixed(1)} s after it was opened`);
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.commitProjectChange(null, (p) => ({ ...p, markups: { ...p.markups, '${PAGE}': arguments[0] } }));`, manyMarkups());
  await app.waitFor('return window.__BREVANTILE_CANVAS__.graphics.size === 5000', 60000);
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
  await app.waitFor('return !window.__BREVANTILE_CANVAS__.redrawPending', 60000);
  await quiet();
  const screen = await canvasOrigin();
  say(`window ${await app.execute('return [innerWidth, innerHeight].join(" x ")')}, canvas ${screen.w} x ${screen.h}, renderer ${await scene('c.app.renderer.name')}`);
  await u.shot('bench-sheet.png');
});

after(async () => {
  await stopApp(run ?? {}, 'canvas-bench-webdriver.log', log);
});

test('pointer: 100 moves over the page draw no WebGL frame, with the select tool and with a drawing tool', async () => {
  const o = await canvasOrigin();
  const path100 = () => Array.from({ length: 100 }, (_, i) => ({ type: 'pointerMove', duration: 16, x: o.x + 200 + i * 6, y: o.y + 150 + (i % 10) * 20 }));
  for (const tool of ['select', 'area']) {
    await u.state(`(s.setActiveTool('${tool}'), true)`);
    await u.mouse([{ type: 'pointerMove', duration: 0, x: o.x + 190, y: o.y + 140 }]);
    await quiet();
    await scene('(c.pointerOverlay?.stats && Object.assign(c.pointerOverlay.stats, { longestDrawMs: 0 }), true)');
    await u.mouse(path100());
    await inputRead();
    const { times, moves: moveTimes } = await renders();
    const moves = moveTimes.length;
    assert.ok(moves >= 50, `the pointer moved over the canvas (${moves} pointer moves seen)`);
    const stats = await scene('c.pointerOverlay?.stats ?? null');
    const overlay = stats
      ? `pointer overlay: last ${stats.lastDrawMs?.toFixed(3)} ms, longest ${stats.longestDrawMs?.toFixed(3)} ms a move over ${stats.draws} draws (goal under 2 ms)`
      : 'pointer overlay: not present';
    say(`pointer, ${tool} tool: ${times.length} WebGL frames for 100 pointer moves (${moves} move events) (goal 0); ${overlay}`);
  }
  await u.state(`(s.setActiveTool('select'), true)`);
});

test('pan: an Alt drag against the same page textures drawn bare', async () => {
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
  await app.waitFor('return !window.__BREVANTILE_CANVAS__.redrawPending', 60000);
  await quiet();
  const o = await canvasOrigin();
  const before = await scene('c.viewState()');
  await countRenders();
  // Alt with the primary button: the driver never lets the middle button go again
  const drag = dragActions(0, { x: o.x + Math.round(o.w / 2), y: o.y + Math.round(o.h / 2) }, 300, 10);
  const alt = [{ type: 'keyDown', value: ALT }, ...drag.slice(2).map(() => ({ type: 'pause', duration: 0 })), { type: 'keyUp', value: ALT }];
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: alt }, { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: drag }] });
  await inputRead();
  const moved = await scene('c.viewState()');
  assert.ok(Math.abs(moved.x - before.x - 12) < 1.5 && Math.abs(moved.y - before.y - 6) < 1.5, `the view panned by the pointer: ${JSON.stringify([before, moved])}`);
  const pan = gestureFps(await renders());
  assert.ok(pan.frames > 1, `${pan.frames} frames drawn during the pan`);
  await quiet();
  const bare = await bareFps();
  say(`pan: ${pan.seconds.toFixed(1)} s Alt drag over 5000 markups: ${pan.frames} frames, ${pan.fps.toFixed(1)} fps; ` +
    `the same page textures drawn bare (${bare.sprites} sprites): ${bare.fps.toFixed(1)} fps; pan/bare ${(pan.fps / bare.fps).toFixed(2)} (goal 0.8 or better)`);
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
});

test('drag: moving a selected area with the pointer against the same bare canvas', async () => {
  const big = { id: 'big', type: 'area', pageId: PAGE, paths: [rect(2400, 5200, 2400, 1000)], properties: { color: '#3b82f6', value: 2400000 } };
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState(); s.addMarkup(arguments[0]); s.setActiveTool('select'); s.setSelectedMarkupIds(['big']);`, big);
  await app.waitFor('return window.__BREVANTILE_CANVAS__.graphics.size === 5001', 60000);
  await app.waitFor('return !window.__BREVANTILE_CANVAS__.redrawPending', 60000);
  await quiet();
  const o = await canvasOrigin();
  const view = await scene('c.viewState()');
  const start = { x: Math.round(o.x + view.x + 3600 * view.scale), y: Math.round(o.y + view.y + 5700 * view.scale) };
  await countRenders();
  await u.mouse(dragActions(0, start, 300, 10));
  await inputRead();
  const corner = await u.state(`s.currentProject.markups['${PAGE}'].find((m) => m.id === 'big').paths[0][0]`);
  assert.ok(corner && Math.abs(corner.x - (2400 + 12 / view.scale)) < 1.5 / view.scale && Math.abs(corner.y - (5200 + 6 / view.scale)) < 1.5 / view.scale, `the area moved: ${JSON.stringify(corner)}`);
  const drag = gestureFps(await renders());
  await u.shot('bench-drag.png');
  await u.state('(s.undo(), s.deleteMarkup("big"), true)');
  await app.waitFor('return window.__BREVANTILE_CANVAS__.graphics.size === 5000', 60000);
  await app.waitFor('return !window.__BREVANTILE_CANVAS__.redrawPending', 60000);
  await quiet();
  const bare = await bareFps();
  say(`drag: ${drag.seconds.toFixed(1)} s move drag over 5000 markups: ${drag.frames} frames drawn (${drag.webgl} of them WebGL, the others the pointer overlay alone), ${drag.fps.toFixed(1)} fps; ` +
    `the same page textures drawn bare: ${bare.fps.toFixed(1)} fps; drag/bare ${(drag.fps / bare.fps).toFixed(2)} (goal 0.8 or better)`);
});

/** Sets the view and answers the sharp tiles' progress once every tile in view and around it has come (within the driver's 30 s). */
const sharpAfter = (view, { wheel = false } = {}) => app.executeAsync(`const done = arguments[arguments.length - 1];
  const c = window.__BREVANTILE_CANVAS__; const v = arguments[0]; const wheel = arguments[1];
  const r = c.app.canvas.getBoundingClientRect(); const px = r.width / 2; const py = r.height / 2;
  // a wheel zoom lands on the view with its last notch, about the canvas's middle, as a user's does
  if (wheel) c.setView({ x: px - (px - v.x) / 1.2, y: py - (py - v.y) / 1.2, scale: v.scale / 1.2 });
  requestAnimationFrame(() => requestAnimationFrame(() => {
  const t0 = performance.now();
  // how long the page's thread was held at a stretch: the longest wait of a 10 ms timer
  let busyMs = 0; let tickAt = t0;
  const probe = setInterval(() => { const now = performance.now(); if (!c.highRes.progress?.sharpAt || c.highRes.progress.askedAt < t0) busyMs = Math.max(busyMs, now - tickAt - 10); tickAt = now; }, 10);
  const redrawn = c.markupsRedrawn;
  if (wheel) c.app.canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: r.left + px, clientY: r.top + py, bubbles: true, cancelable: true }));
  else { c.setView(v); c.scheduleCullVisibleMarkups(); }
  (function wait() {
    const p = c.highRes.progress;
    const end = (extra) => { clearInterval(probe); done({ t0, busyMs, redrawn: c.markupsRedrawn - redrawn, view: c.viewState(), ...p, ...extra }); };
    if (p && p.askedAt > t0 && p.ringAt !== null) return end({});
    if (performance.now() - t0 > 25000) return end({ timedOut: true });
    setTimeout(wait, 20);
  })();
  }));`, view, wheel);

/**
 * The core alone, on the same warm document: eight other tiles of the zoom
 * (a row at `evictY` points) push the tiles out of its frame cache, which
 * keeps the last eight; then the tiles are fetched as the canvas does (up
 * to eight at once), past the web view's cache.
 */
async function coreRender(addresses, evictY) {
  const others = Array.from({ length: 8 }, (_, k) => addresses[0].replace(/x=[\d.]+&y=[\d.]+/, `x=${k * 64}&y=${evictY}`));
  const core = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const addresses = arguments[0]; const others = arguments[1];
    const get = async (p) => { const t = performance.now(); const r = await fetch('brevantile://localhost' + p, { headers: { Accept: 'application/x-mupdf-rgba' }, cache: 'no-store' });
      const bytes = (await r.arrayBuffer()).byteLength; return { status: r.status, bytes, ms: performance.now() - t }; };
    (async () => {
      for (const p of others) await get(p);
      const t0 = performance.now(); const each = []; let next = 0;
      const worker = async () => { while (next < addresses.length) each.push(await get(addresses[next++])); };
      await Promise.all(Array.from({ length: Math.min(8, addresses.length) }, worker));
      done({ ms: performance.now() - t0, each });
    })().catch((e) => done({ error: String(e) }));`, addresses, others);
  assert.ok(!core.error, core.error);
  assert.ok(core.each.every((r) => r.status === 200 && r.bytes > 16), 'the core answered every tile');
  return core;
}

/** Prints one sharp-detail figure; asserts that the tiles in view came before any out of view. */
async function reportSharp(what, sharp, evictY) {
  assert.ok(!sharp.timedOut, `${what}: the sharp tiles came within 25 s`);
  const layers = await scene(`c.pageLayer.children.filter((k) => k.label === 'sharp').map((k) => k.children.length)`);
  assert.deepEqual(layers, [sharp.visible.length], `${what}: every tile in view lies over the page`);
  const visible = new Set(sharp.visible);
  const order = sharp.arrivals.map((a) => (visible.has(a.address) ? `v${sharp.visible.indexOf(a.address) + 1}` : `m${sharp.margin.indexOf(a.address) + 1}`));
  const lastVisible = Math.max(...sharp.arrivals.map((a, i) => (visible.has(a.address) ? i : -1)));
  const firstMargin = sharp.arrivals.findIndex((a) => !visible.has(a.address));
  assert.ok(firstMargin === -1 || firstMargin > lastVisible, `${what}: tiles in view came before any out of view: ${order.join(' ')}`);
  const frames = (await renders()).times.filter((t) => t >= sharp.t0 && t <= sharp.sharpAt);
  const gaps = frames.map((t, i) => t - (i ? frames[i - 1] : sharp.t0));
  const core = await coreRender(sharp.visible, evictY);
  const sharpMs = sharp.sharpAt - sharp.t0;
  const fromAsk = sharp.sharpAt - sharp.askedAt;
  say(`sharp detail, ${what}: zoom ${sharp.zoom}, ${sharp.visible.length} tiles in view (v1 nearest the centre), ${sharp.margin.length} around (m); arrival order ${order.join(' ')}; ` +
    `${frames.length} frames until sharp, the longest ${Math.max(...gaps).toFixed(0)} ms; the page's thread held up to ${sharp.busyMs.toFixed(0)} ms at a stretch meanwhile, ${sharp.redrawn} markups redrawn; ` +
    `tiles in view came ${sharp.arrivals.filter((a) => visible.has(a.address)).map((a) => (a.at - sharp.askedAt).toFixed(0)).join(', ')} ms after the first request`);
  say(`sharp detail, ${what}: the view was sharp ${sharpMs.toFixed(0)} ms after it stopped (${fromAsk.toFixed(0)} ms after the first tile was asked for; the 140 ms settle and the frames before); ` +
    `the core rendered the same tiles in ${core.ms.toFixed(0)} ms (each ${core.each.map((r) => r.ms.toFixed(0)).join(', ')} ms); ` +
    `ratio ${(sharpMs / core.ms).toFixed(2)} from the stop, ${(fromAsk / core.ms).toFixed(2)} from the first request (goal 1.5 or less)`);
}

test('sharp detail after a zoom into a corner: the tiles in view come first, timed against the core rendering just them', async () => {
  await quiet();
  // Near the sheet's top-left corner, the first rooms 40 pixels into the canvas,
  // at 1.5 pixels a world unit, reached by a wheel notch: once the wheel rests,
  // every markup is redrawn for the new scale.
  const corner = { x: 40 - 216 * 1.5, y: 40 - 270 * 1.5, scale: 1.5 };
  const zoomed = await sharpAfter(corner, { wheel: true });
  assert.ok(Math.abs(zoomed.view.scale - corner.scale) < 1e-9 && Math.abs(zoomed.view.x - corner.x) < 1e-6, `the wheel zoomed into the corner: ${JSON.stringify(zoomed.view)}`);
  await u.shot('bench-sharp-corner.png');
  await reportSharp('after the zoom', zoomed, 1280);
  // Four screens further right at the same scale: no markup is redrawn, and no tile is held from before.
  await quiet();
  const panned = await sharpAfter({ x: 40 - 216 * 1.5 - 4000, y: 40 - 270 * 1.5, scale: 1.5 });
  await reportSharp('after a pan at the same scale', panned, 1400);
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
});
