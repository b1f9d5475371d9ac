// Benchmarks of the page display, run by `make bench` (not by `make test`):
// on a generated 30 x 42 in mechanical sheet as dense as a real one, opening
// to sharp at fit and a wheel zoom to sharp, each against the core's own
// render of the same pixels in the same run; the web process's peak memory
// over 30 such pages against the texture budget the interface declares; and
// what the pixels cost crossing the scheme in each form the core can send.
// Every figure is printed beside its goal and the machine's load; the asserts
// check only that a benchmark did what it says.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, stopApp, timePageOpen, ui, webProcesses } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';
import { mechanicalPlan } from './plan_sheets.mjs';

const SHEET = { width: 2160, height: 3024 };
const PAGES = 30;
const DOC = 'bench-display';
// the same file under another id: the core has rendered nothing of it
const CORE = 'bench-display-core';
const MiB = 1024 * 1024;

let log = '';
let run;
let app;
let u;

const load = () => readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');
const say = (line) => console.log(`display bench: ${line} [load ${load()}]`);
const scene = (expression) => app.execute(`const c = window.__BREVANTILE_CANVAS__; return (() => ${expression})();`);
const ms = (v) => (v === null || v === undefined ? '-' : v.toFixed(0));

/** Peak and current resident memory of the web processes, in bytes. */
function webMemory() {
  const kb = (status, key) => Number(new RegExp(`${key}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0) * 1024;
  const all = webProcesses(run.driver.proc.pid).map((pid) => readFileSync(`/proc/${pid}/status`, 'utf8'));
  return { peak: Math.max(...all.map((s) => kb(s, 'VmHWM'))), now: Math.max(...all.map((s) => kb(s, 'VmRSS'))) };
}

/** Time from asking to the answer's start for each address, `atOnce` at a time (the core renders it; no transfer is counted unless `read`). */
const coreFetch = (addresses, atOnce, read = false) => app.executeAsync(`const done = arguments[arguments.length - 1];
  const [addresses, atOnce, read] = arguments;
  (async () => {
    const t0 = performance.now(); let next = 0; const status = [];
    const worker = async () => {
      while (next < addresses.length) {
        const r = await fetch('brevantile://localhost' + addresses[next++], { headers: { Accept: 'application/x-mupdf-rgba' }, cache: 'no-store' });
        status.push(r.status);
        if (read) await r.arrayBuffer(); else await r.body.cancel();
      }
    };
    await Promise.all(Array.from({ length: Math.min(atOnce, addresses.length) }, worker));
    done({ ms: performance.now() - t0, status });
  })().catch((e) => done({ error: String(e) }));`, addresses, atOnce, read);

/** Moves the view and waits until the tiles it shows have come; answers the tile loader's progress. */
async function viewSharp(setView) {
  await app.execute(`const c = window.__BREVANTILE_CANVAS__; c.__movedAt = performance.now(); (${setView})(c); c.scheduleCullVisibleMarkups();`);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; const p = c.highRes.progress; return !c.highRes.viewPending && !!p && p.askedAt > c.__movedAt && p.sharpAt !== null', 120000);
  return scene('({ ...c.highRes.progress, movedAt: c.__movedAt })');
}

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-display-bench-'));
  const plan = mechanicalPlan(SHEET);
  const file = writePdf(path.join(dir, 'sheets.pdf'), { pages: Array.from({ length: PAGES }, () => ({ ...SHEET, content: plan.content })) });
  const letter = writePdf(path.join(dir, 'letter.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 1 RG 4 w 50 50 512 692 re S' }] });
  say(`${PAGES} sheets of 30 x 42 in, each ${plan.strokes} strokes and ${plan.texts} texts`);
  run = await startApp((text) => { log += text; });
  app = run.app;
  u = ui(app);
  for (const [id, f, pages] of [['bench-letter', letter, 1], [DOC, file, PAGES], [CORE, file, PAGES]]) {
    assert.deepEqual(await app.invoke('open_file', { id, path: f }), { ok: true, value: pages });
  }
  // the letter page first: the sheets are opened by the benchmark, not by the new project
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject('Display bench', [{ id: 'bench-letter', name: 'letter.pdf', pageCount: 1, url: '', fileSize: 0, path: arguments[0] },
      { id: '${DOC}', name: 'sheets.pdf', pageCount: ${PAGES}, url: '', fileSize: 0, path: arguments[1] }]);
    s.setShowWelcomeModal(false);`, letter, file);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0', 60000);
  // the layout settles before the first measurement
  await new Promise((r) => setTimeout(r, 2000));
});

after(async () => {
  await stopApp(run ?? {}, 'display-bench-webdriver.log', log);
});

/** Thumbnails of the page list the core has answered, and those still asked for. */
const thumbnails = () => app.execute(`const all = [...document.querySelectorAll('img')].filter((i) => i.src.includes('/page/'));
  return { loaded: all.filter((i) => i.complete && i.naturalWidth > 0).length, waiting: all.filter((i) => !i.complete).length };`);

test('open to sharp at fit, against the core rendering the same pixels', async () => {
  const before = await thumbnails();
  const t = await timePageOpen(app, `${DOC}:0`);
  const after = await thumbnails();
  say(`page-list thumbnails: ${before.loaded} loaded and ${before.waiting} waiting before the open, ${after.loaded} and ${after.waiting} once the page showed`);
  assert.notEqual(t.sharp, null, 'the sheet showed');
  const address = t.asked.map((r) => r.url).find((url) => url.includes(`/rgba/page/${DOC}/0.png?zoom=`))?.replace('brevantile://localhost', '');
  assert.ok(address, 'the image at fit was asked for');
  const core = await coreFetch([address.replace(`/${DOC}/`, `/${CORE}/`)], 1);
  assert.deepEqual(core.status, [200]);
  say(`the loader's steps of the open (ms): ${t.steps}; ${t.frames} animation frames came meanwhile, the page's thread held at most ${ms(t.heldMs)} ms at a stretch`);
  say(`the requests of the open: ${t.asked.map((r) => `${r.url.replace(/^[a-z]+:\/\/[a-z]+/, '')} asked ${ms(r.at)} answered ${ms(r.answeredAt)} ms`).join('; ')}`);
  const placed = Number(/shown (\d+)/.exec(t.steps)?.[1]);
  say(`open to sharp at fit: ${ms(t.sharp)} ms to the first frame showing an image ${t.width} pixels across (placed in the page layer at ${ms(placed)} ms); ` +
    `the core renders the same pixels in ${ms(core.ms)} ms; ratio ${(t.sharp / core.ms).toFixed(2)} to the frame, ${(placed / core.ms).toFixed(2)} to the page layer (goal 2 or less)`);
  await u.shot('display-bench-fit.png');
});

test('wheel zoom to sharp, against the core rendering the same tiles', async () => {
  // one notch into the level of 8 pixels a point from the level of 4, about the sheet's middle
  const target = 1.4667;
  await viewSharp(`(c) => { const w = c.app.screen.width; const h = c.app.screen.height; const s = ${target} / 1.2;
    c.setView({ x: w / 2 - 1080 * 3 * s, y: h / 2 - 1512 * 3 * s, scale: s }); }`);
  const start = await scene('c.highRes.progress.arrivals.length');
  assert.ok(start > 0, 'the view before the notch was sharp');
  const zoomed = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
    requestAnimationFrame(() => {
      const t0 = performance.now();
      c.app.canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
      (function wait() {
        const p = c.highRes.progress;
        if (p && p.askedAt > t0 && p.sharpAt !== null && !c.highRes.viewPending) return done({ t0, ...p, scale: c.viewState().scale });
        if (performance.now() - t0 > 25000) return done({ timedOut: true });
        setTimeout(wait, 10);
      })();
    });`);
  assert.ok(!zoomed.timedOut, 'the tiles in view came within 25 s');
  assert.equal(zoomed.zoom, 8);
  await u.shot('display-bench-zoomed.png');
  const core = await coreFetch(zoomed.visible.map((a) => a.replace(`/${DOC}/`, `/${CORE}/`)), 8, true);
  assert.ok(core.status.every((s) => s === 200), 'the core answered every tile');
  const fromWheel = zoomed.sharpAt - zoomed.t0;
  const fromAsk = zoomed.sharpAt - zoomed.askedAt;
  say(`wheel zoom to sharp: ${zoomed.visible.length} tiles of the level of 8 in view, sharp ${ms(fromWheel)} ms after the notch (${ms(zoomed.askedAt - zoomed.t0)} ms of it before the first tile was asked for, the view resting); ` +
    `the core renders the same tiles, 8 at a time, in ${ms(core.ms)} ms; ratio ${(fromWheel / core.ms).toFixed(2)} from the notch, ${(fromAsk / core.ms).toFixed(2)} from the first request (goal 1.5 or less)`);
});

test(`the web process's peak memory over ${PAGES} sheets, each at fit and at 400 %, against the texture budget`, async () => {
  const budget = await scene('c.pageImages.budgetBytes');
  let held = 0;
  for (let page = 0; page < PAGES; page++) {
    const t = await timePageOpen(app, `${DOC}:${page}`);
    assert.notEqual(t.sharp, null, `page ${page + 1} showed`);
    // 400 %: four screen pixels a point, about the middle of the sheet
    await viewSharp(`(c) => { const s = 4 / 3; c.setView({ x: c.app.screen.width / 2 - 1080 * 3 * s, y: c.app.screen.height / 2 - 1512 * 3 * s, scale: s }); }`);
    held = Math.max(held, await scene('c.pageImages.totalBytes'));
  }
  await u.shot('display-bench-last-400.png');
  const memory = webMemory();
  say(`${PAGES} sheets each at fit and at 400 %: web process peak ${(memory.peak / MiB).toFixed(0)} MiB (now ${(memory.now / MiB).toFixed(0)} MiB), ` +
    `textures held at most ${(held / MiB).toFixed(0)} MiB; the declared texture budget ${(budget / MiB).toFixed(0)} MiB; peak/budget ${(memory.peak / budget).toFixed(2)} (goal 1.2 or less)`);
  assert.ok(held <= budget, 'the textures stayed within the budget');
});

test('the pixels across the scheme: raw frames against PNG, and a lighter pixel format uploaded under this GL', async () => {
  // rows of 8 tiles of 512 pixels at the level of 4 on the core's copy of page 2, a new row for every run; the sheet is the same everywhere
  const row = (y) => Array.from({ length: 8 }, (_, i) => `x=${128 * i + 256}&y=${y}&w=128&h=128`);
  const ROUNDS = 3;
  const rounds = Array.from({ length: ROUNDS }, (_, k) => ({
    rgba: row(1024 + 256 * k).map((q) => `/rgba/tile/${CORE}/1.png?zoom=4&${q}`),
    png: row(1024 + 256 * (k + ROUNDS)).map((q) => `/tile/${CORE}/1.png?zoom=4&${q}`),
  }));
  const measured = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const [rounds, warmList] = arguments;
    const gl = document.createElement('canvas').getContext('webgl2');
    const fb = gl.createFramebuffer();
    const upload = (make) => { const tex = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, tex); make(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4)); };
    const get = (p) => fetch('brevantile://localhost' + p, { headers: { Accept: 'application/x-mupdf-rgba' }, cache: 'no-store' });
    const frameOf = (buffer) => { const v = new DataView(buffer); return { w: v.getUint32(4, true), h: v.getUint32(8, true), pixels: new Uint8Array(buffer, 16) }; };
    const time = async (body) => { const t0 = performance.now(); await body(); return performance.now() - t0; };
    const viaRgba = async (list, frames = []) => { for (const p of list) { const f = frameOf(await (await get(p)).arrayBuffer()); frames.push(f);
      upload(() => gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, f.w, f.h, 0, gl.RGBA, gl.UNSIGNED_BYTE, f.pixels)); } return frames; };
    const viaPng = async (list, sizes = []) => { for (const p of list) { const blob = await (await get(p)).blob(); sizes.push(blob.size);
      const bitmap = await createImageBitmap(blob); upload(() => gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, bitmap)); } return sizes; };
    (async () => {
      // the page's display list is built once, before either is timed
      await (await get(warmList)).arrayBuffer();
      // rendered by the core (and encoded, for PNG), crossed, decoded and uploaded; the form that goes first alternates
      let coldRgba = 0; let coldPng = 0;
      for (const [k, r] of rounds.entries()) {
        if (k % 2) { coldPng += await time(() => viaPng(r.png)); coldRgba += await time(() => viaRgba(r.rgba)); }
        else { coldRgba += await time(() => viaRgba(r.rgba)); coldPng += await time(() => viaPng(r.png)); }
      }
      // the last round again from the core's caches: crossing, decoding and upload alone
      const last = rounds[rounds.length - 1];
      let frames; let sizes;
      const warmRgba = await time(async () => { frames = await viaRgba(last.rgba); });
      const warmPng = await time(async () => { sizes = await viaPng(last.png); });
      const uploadRgba = await time(async () => { for (const f of frames) upload(() => gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, f.w, f.h, 0, gl.RGBA, gl.UNSIGNED_BYTE, f.pixels)); });
      // the same pixels as 16-bit RGB 5-6-5, half the bytes: what a lighter format would upload
      const light = frames.map((f) => { const out = new Uint16Array(f.w * f.h); for (let i = 0; i < out.length; i++)
        out[i] = ((f.pixels[4 * i] >> 3) << 11) | ((f.pixels[4 * i + 1] >> 2) << 5) | (f.pixels[4 * i + 2] >> 3); return { ...f, out }; });
      const uploadLight = await time(async () => { for (const f of light) upload(() => gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB565, f.w, f.h, 0, gl.RGB, gl.UNSIGNED_SHORT_5_6_5, f.out)); });
      done({ coldRgba, coldPng, warmRgba, warmPng, uploadRgba, uploadLight, bytesRgba: frames.reduce((n, f) => n + f.pixels.length, 0), bytesPng: sizes.reduce((a, b) => a + b, 0) });
    })().catch((e) => done({ error: String(e) }));`, rounds, `/rgba/tile/${CORE}/1.png?zoom=1&x=0&y=0&w=8&h=8`);
  assert.ok(!measured.error, measured.error);
  const crossing = measured.warmRgba - measured.uploadRgba;
  // a lighter format halves the bytes that cross; its upload is measured
  const lighterWarm = crossing / 2 + measured.uploadLight;
  say(`${ROUNDS} x 8 tiles of 512 x 512 to GL textures, rendered by the core: raw RGBA ${ms(measured.coldRgba)} ms, PNG ${ms(measured.coldPng)} ms (${(measured.coldPng / measured.coldRgba).toFixed(2)} x raw, the core's encoding and the decoding counted)`);
  say(`8 of them again from the core's caches: raw RGBA ${(measured.bytesRgba / MiB).toFixed(1)} MiB in ${ms(measured.warmRgba)} ms (crossing ${ms(crossing)} ms, upload ${ms(measured.uploadRgba)} ms); ` +
    `PNG ${(measured.bytesPng / MiB).toFixed(2)} MiB in ${ms(measured.warmPng)} ms; RGB 5-6-5 at half the bytes about ${ms(crossing / 2)} ms crossing + ${ms(measured.uploadLight)} ms upload = ${ms(lighterWarm)} ms (${(lighterWarm / measured.warmRgba).toFixed(2)} x raw)`);
});
