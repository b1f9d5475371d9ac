// How long the comparison of two large dense sheets takes to show, beside the
// time the base sheet alone takes to show in the same run. Figures are
// printed beside the goal (the overlay within 2 x the page alone); nothing
// fails on a missed goal. Screenshots go to the artefacts folder.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, stopApp, timePageOpen } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;

let driverLog = '';
let session;
let app;
let dir;

// 34 x 22 in: at zoom 3 that is 7344 x 4752 pixels, over the core's 32 M pixel
// limit for one frame, so the page comes in tiles.
const SHEET = { width: 2448, height: 1584 };

/** Rooms with hatching and tags, and duct runs; `shift` moves the revised sheet's rooms. */
function denseSheet(shift) {
  const ops = ['0 0 0 RG 0.5 w'];
  for (let x = 40 + shift; x < SHEET.width - 60; x += 30) {
    for (let y = 40; y < SHEET.height - 60; y += 30) {
      ops.push(`${x} ${y} 26 26 re S`);
      for (let k = 4; k < 26; k += 5) ops.push(`${x + k} ${y} m ${x} ${y + k} l S`);
      ops.push(`BT /F1 3 Tf ${x + 2} ${y + 20} Td (R${x}.${y}) Tj ET`);
    }
  }
  ops.push('2 w 0.2 0.2 0.8 RG');
  for (let y = 55 + shift; y < SHEET.height - 60; y += 90) {
    ops.push(`40 ${y} m ${SHEET.width - 60} ${y} l S`);
    for (let x = 70; x < SHEET.width - 60; x += 60) ops.push(`${x} ${y - 4} 8 8 re S`);
  }
  return ops.join('\n');
}

async function openDoc(id, file) {
  assert.deepEqual(await app.invoke('open_file', { id, path: file }), { ok: true, value: 1 });
  return { id, name: path.basename(file), pageCount: 1, url: '', fileSize: 0, path: file };
}

async function shot(name) {
  writeFileSync(path.join(artifacts, name), Buffer.from(await app.screenshot(), 'base64'));
}

/**
 * Milliseconds from starting the comparison with `target` to the first frame
 * that shows both pages (whatever image of them) and to the first that shows
 * both sharp.
 */
async function timeCompare(target) {
  // watched from the page and polled, since it may take longer than one driver script may run
  await app.execute(`const c = window.__BREVANTILE_CANVAS__;
    const t0 = performance.now(); let shown = null; window.__compared = null;
    window.__BREVANTILE_STORE__.getState().startCompare(arguments[0]);
    (function frame() {
      const now = performance.now();
      const s = c.compare.shown;
      const drawn = (page) => !!page && page.children.length > 0;
      if (shown === null && drawn(s.base) && drawn(s.target)) shown = now - t0;
      if (shown !== null && s.sharp && !c.compare.isCompareLoading) window.__compared = { shown, sharp: now - t0 };
      else if (now - t0 > 180000) window.__compared = { shown, sharp: null };
      else requestAnimationFrame(frame);
    })();`, target);
  await app.waitFor('return window.__compared !== null', 190000);
  return app.execute('return window.__compared');
}

/**
 * Milliseconds from zooming the comparison to `times` its scale about the
 * sheet's middle to the first frame that shows both sheets sharp at the new
 * level, with the tiles each page shows then.
 */
async function timeZoomed(times) {
  await app.execute(`const c = window.__BREVANTILE_CANVAS__; const v = c.viewState();
    const mid = { x: (arguments[1] * 3) / 2, y: (arguments[2] * 3) / 2 };
    const at = { x: v.x + mid.x * v.scale, y: v.y + mid.y * v.scale }; const scale = v.scale * arguments[0];
    c.setView({ x: at.x - mid.x * scale, y: at.y - mid.y * scale, scale });
    const t0 = performance.now(); window.__zoomed = null;
    (function frame() {
      const now = performance.now();
      const sharp = c.compare.shown.sharp;
      if (sharp || now - t0 > 120000) window.__zoomed = { ms: sharp ? now - t0 : null, tiles: c.compare.tileProgress.map((p) => p && p.visible.length) };
      else requestAnimationFrame(frame);
    })();`, times, SHEET.width, SHEET.height);
  await app.waitFor('return window.__zoomed !== null', 130000);
  return app.execute('return window.__zoomed');
}

/** Frames per second while the view pans 4 pixels a frame for two seconds. */
const panRate = () => app.executeAsync(`const done = arguments[arguments.length - 1];
  const c = window.__BREVANTILE_CANVAS__; const start = c.viewState(); let frames = 0; const t0 = performance.now();
  (function frame(now) {
    if (now - t0 >= 2000) { c.setView(start); return done((frames * 1000) / (now - t0)); }
    frames++;
    const v = c.viewState();
    c.setView({ ...v, x: v.x + (frames % 100 < 50 ? 4 : -4) });
    requestAnimationFrame(frame);
  })(t0);`);

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-compare-bench-'));
  session = await startApp((text) => { driverLog += text; });
  ({ app } = session);
});

after(async () => {
  await stopApp(session, 'compare-bench-webdriver.log', driverLog);
});

test('two 34 x 22 in sheets compared: the overlay beside the page alone (times printed)', async () => {
  const letter = writePdf(path.join(dir, 'letter.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 1 RG 4 w 50 50 512 692 re S' }] });
  const base = writePdf(path.join(dir, 'base.pdf'), { pages: [{ ...SHEET, content: denseSheet(0) }] });
  const revised = writePdf(path.join(dir, 'revised.pdf'), { pages: [{ ...SHEET, content: denseSheet(12) }] });
  const docs = [await openDoc('e2e-bench-letter', letter), await openDoc('e2e-bench-base', base), await openDoc('e2e-bench-revised', revised)];
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject('Compare bench', arguments[0]); s.setShowWelcomeModal(false); s.setCurrentPageId('e2e-bench-letter:0');`, docs);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0', 20000);
  const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

  const page = await timePageOpen(app, 'e2e-bench-base:0');
  assert.notEqual(page.sharp, null, 'the base sheet showed sharp');
  console.log(`compare bench: the base sheet alone shows sharp at fit (${page.parts} image) in ${page.sharp.toFixed(0)} ms (load average ${load()})`);

  const pagePan = await panRate();
  const compare = await timeCompare('e2e-bench-revised:0');
  assert.notEqual(compare.sharp, null, 'both compared sheets showed sharp');
  await shot('compare-bench-sharp.png');
  const ratio = (ms) => `${(ms / page.sharp).toFixed(2)} x the page alone`;
  console.log(`compare bench: the overlay shows both sheets in ${compare.shown.toFixed(0)} ms (${ratio(compare.shown)}; goal 2 x)`);
  console.log(`compare bench: the overlay shows both sheets sharp in ${compare.sharp.toFixed(0)} ms (${ratio(compare.sharp)}; goal 2 x) (load average ${load()})`);
  const comparePan = await panRate();
  console.log(`compare bench: panning at fit: ${comparePan.toFixed(1)} frames per second comparing, ${pagePan.toFixed(1)} with the page alone`);
  const zoomed = await timeZoomed(4);
  assert.notEqual(zoomed.ms, null, 'both compared sheets showed sharp zoomed in');
  await shot('compare-bench-zoomed.png');
  console.log(`compare bench: zoomed in 4 x, both sheets sharp with the tiles of their level (${zoomed.tiles.join(' and ')} in view) in ${zoomed.ms.toFixed(0)} ms (load average ${load()})`);
  console.log('compare bench: the machine is shared with other builds; the figures above are as measured, under that load');
});
