// How a page appears in the real window: a large dense sheet sharp at fit as
// one image of the screen's size, timed against the core's own render of the
// same pixels in the same run; thin lines whole at fit; and an idle page that
// draws nothing and costs nothing. Figures are printed; screenshots go to the
// artefacts folder.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, stopApp, timePageOpen, webProcesses } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';
import { decodePng } from './png.mjs';

const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;

let driverLog = '';
let session;
let driver;
let app;
let dir;

// 30 x 42 in, drawn like a mechanical sheet: a room grid, hatched rooms,
// duct runs with fittings, and small tags in every room.
const SHEET = { width: 2160, height: 3024 };
function denseSheet() {
  const ops = ['0 0 0 RG 0.5 w'];
  for (let x = 40; x < SHEET.width - 60; x += 30) {
    for (let y = 40; y < SHEET.height - 60; y += 30) {
      ops.push(`${x} ${y} 26 26 re S`);
      for (let k = 4; k < 26; k += 5) ops.push(`${x + k} ${y} m ${x} ${y + k} l S`);
      ops.push(`BT /F1 3 Tf ${x + 2} ${y + 20} Td (R${x}.${y}) Tj ET`);
    }
  }
  ops.push('2 w 0.2 0.2 0.8 RG');
  for (let y = 55; y < SHEET.height - 60; y += 90) {
    ops.push(`40 ${y} m ${SHEET.width - 60} ${y} l S`);
    for (let x = 70; x < SHEET.width - 60; x += 60) ops.push(`${x} ${y - 4} 8 8 re S`);
  }
  return ops.join('\n');
}

// 36 x 24 in of 1-point lines: horizontal, vertical and diagonal, far apart.
const HAIR = { width: 2592, height: 1728 };
const hairRows = [300, 700, 1100, 1500];
const hairColumns = [400, 1000, 1600, 2200];
function hairlines() {
  const ops = ['0 0 0 RG 1 w'];
  for (const y of hairRows) ops.push(`100 ${y} m ${HAIR.width - 100} ${y} l S`);
  for (const x of hairColumns) ops.push(`${x} 100 m ${x} ${HAIR.height - 100} l S`);
  ops.push(`150 150 m ${HAIR.width - 150} ${HAIR.height - 150} l S`);
  return ops.join('\n');
}

const scene = (expression) => app.execute(`const c = window.__BREVANTILE_CANVAS__; return (() => ${expression})();`);

async function shot(name) {
  const png = Buffer.from(await app.screenshot(), 'base64');
  writeFileSync(path.join(artifacts, name), png);
  return png;
}

/** Opens a project of these documents (each already opened in the core) without showing a page. */
async function project(name, docs) {
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject(arguments[0], arguments[1]); s.setShowWelcomeModal(false);`, name, docs);
}

async function openDoc(id, file, pages = 1) {
  assert.deepEqual(await app.invoke('open_file', { id, path: file }), { ok: true, value: pages });
  return { id, name: path.basename(file), pageCount: pages, url: '', fileSize: 0, path: file };
}

/**
 * The core's own time to render the page at `zoom`, under a document id of
 * its own (nothing cached), until the answer starts, so no transfer is
 * counted.
 */
const coreRenderMs = (docId, zoom) => app.executeAsync(`const done = arguments[arguments.length - 1];
  (async () => {
    const t0 = performance.now();
    const r = await fetch('brevantile://localhost/rgba/page/' + arguments[0] + '/0.png?zoom=' + arguments[1], { headers: { Accept: 'application/x-mupdf-rgba' } });
    const ms = performance.now() - t0;
    if (r.status !== 200) return done({ error: r.status });
    await r.body.cancel();
    done({ ms });
  })();`, docId, zoom);

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-page-display-'));
  session = await startApp((text) => { driverLog += text; });
  ({ driver, app } = session);
});

after(async () => {
  await stopApp(session, 'page-display-webdriver.log', driverLog);
});

test('a large dense sheet shows sharp at fit as one image the size of the screen, on the first open and five reopens (times against the core printed)', async () => {
  const sheet = writePdf(path.join(dir, 'sheet.pdf'), { pages: [{ ...SHEET, content: denseSheet() }] });
  const letter = writePdf(path.join(dir, 'letter.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 1 RG 4 w 50 50 512 692 re S' }] });
  // the letter page comes first, so the sheet is opened by the test and not by the new project
  const docs = [await openDoc('e2e-letter', letter), await openDoc('e2e-sheet', sheet)];
  await openDoc('e2e-sheet-core', sheet);
  await project('Sheet', docs);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady', 20000);

  const runs = [];
  let core = null;
  for (let open = 0; open <= 5; open++) {
    const t = await timePageOpen(app, 'e2e-sheet:0');
    assert.notEqual(t.sharp, null, `open ${open}: the page showed`);
    assert.equal(t.parts, 1, `open ${open}: one image`);
    runs.push(t);
    if (open === 0) {
      const urls = t.asked.map((r) => r.url);
      const address = urls.find((u) => u.includes('/rgba/page/e2e-sheet/0.png?zoom='));
      assert.ok(address, `the image at fit was asked for: ${urls.join(' ')}`);
      assert.ok(!urls.some((u) => /[?&]zoom=3(&|$)/.test(u)), `nothing at zoom 3: ${urls.join(' ')}`);
      const ms = (v) => (v === null ? '-' : v.toFixed(0));
      console.log(`page display: first open, the loader's steps (ms): ${t.steps}`);
      console.log(`page display: first open, the requests: ${t.asked.map((r) => `${r.url.replace(/^[a-z]+:\/\/[a-z]+/, '')} asked ${ms(r.at)} answered ${ms(r.answeredAt)}`).join('; ')}`);
      const zoom = Number(new URL(address.replace('brevantile:', 'http:')).searchParams.get('zoom'));
      core = await coreRenderMs('e2e-sheet-core', zoom);
      assert.equal(core.error, undefined, `the core answered ${core.error}`);
      console.log(`page display: the core renders the 30 x 42 in sheet at the fit zoom ${zoom} (${t.width} pixels across) in ${core.ms.toFixed(0)} ms`);
    }
    const label = open === 0 ? 'first open' : `reopen ${open}`;
    console.log(`page display: ${label}: first content ${t.first.toFixed(0)} ms, sharp at fit ${t.sharp.toFixed(0)} ms (${(t.sharp / core.ms).toFixed(2)} x the core's render of the same pixels; goal 2 x)`);
    if (open === 0) {
      // at fit, then closer in with the tiles of that view's level over the image at fit
      await shot('page-display-sheet-fit.png');
      await scene('(c.__movedAt = performance.now(), c.setView({ x: -300, y: -300, scale: 0.4 }), true)');
      await app.waitFor('const c = window.__BREVANTILE_CANVAS__; const p = c.highRes.progress; return !c.highRes.viewPending && !!p && p.askedAt > c.__movedAt && p.sharpAt !== null', 60000);
      await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(done));');
      await shot('page-display-sharp.png');
      await scene('(c.fitToScreen(), true)');
    }
    await timePageOpen(app, 'e2e-letter:0');
  }
  // the sheet was left each time: it kept its image at fit, within the budget
  const held = await scene(`({ full: c.pageImages.fullOf('e2e-sheet:0') === undefined, preview: !!c.pageImages.previewOf('e2e-sheet:0') })`);
  assert.deepEqual(held, { full: true, preview: true });
  console.log(`page display: [load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}] the machine is shared with other builds; the figures above are as measured, under that load`);
});

/** Darkest grey value within `reach` pixels across the line at each step along it. */
function inkAlong(img, from, to, reach) {
  const steps = Math.round(Math.max(Math.abs(to.x - from.x), Math.abs(to.y - from.y)));
  const across = Math.abs(to.x - from.x) >= Math.abs(to.y - from.y) ? { x: 0, y: 1 } : { x: 1, y: 0 };
  const values = [];
  for (let i = 0; i <= steps; i++) {
    const x = from.x + ((to.x - from.x) * i) / steps;
    const y = from.y + ((to.y - from.y) * i) / steps;
    let darkest = 255;
    for (let d = -reach; d <= reach; d++) {
      const px = Math.round(x + across.x * d);
      const py = Math.round(y + across.y * d);
      if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
      const o = (py * img.width + px) * 4;
      darkest = Math.min(darkest, Math.round((img.pixels[o] + img.pixels[o + 1] + img.pixels[o + 2]) / 3));
    }
    values.push(darkest);
  }
  return values;
}

test('at fit, every 1-point line of a large sheet is a continuous line in the screenshot', async () => {
  const file = writePdf(path.join(dir, 'hairlines.pdf'), { pages: [{ ...HAIR, content: hairlines() }] });
  await project('Hairlines', [await openDoc('e2e-hair', file)]);
  await app.execute(`window.__BREVANTILE_STORE__.getState().setCurrentPageId(null)`);
  const t = await timePageOpen(app, 'e2e-hair:0');
  assert.notEqual(t.sharp, null);
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
  await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(done));');
  const img = decodePng(await shot('page-display-hairlines-fit.png'));
  console.log(`page display: at fit the page shows one image ${await scene("c.pageLayer.getChildByLabel('page').children[0].texture.width")} pixels across, drawn by the core for the screen`);
  const at = await scene(`{ const r = c.app.canvas.getBoundingClientRect(); const v = c.viewState(); return { left: r.left, top: r.top, x: v.x, y: v.y, s: v.scale, ratio: devicePixelRatio || 1 }; }`);
  console.log(`page display: hairline sheet at fit, view scale ${at.s.toFixed(4)}: a 1-point line is ${(3 * at.s * at.ratio).toFixed(2)} device pixels wide`);
  // page point (px, py), y up, to screenshot pixels
  const screen = (px, py) => ({ x: (at.left + at.x + px * 3 * at.s) * at.ratio, y: (at.top + at.y + (HAIR.height - py) * 3 * at.s) * at.ratio });
  const lines = [
    ...hairRows.map((y) => [`row ${y}`, screen(130, y), screen(HAIR.width - 130, y)]),
    ...hairColumns.map((x) => [`column ${x}`, screen(x, 130), screen(x, HAIR.height - 130)]),
    // the diagonal from (150, 150) to the opposite corner less 150, without its ends
    ['diagonal', screen(150 + 0.02 * (HAIR.width - 300), 150 + 0.02 * (HAIR.height - 300)), screen(150 + 0.98 * (HAIR.width - 300), 150 + 0.98 * (HAIR.height - 300))],
  ];
  for (const [name, from, to] of lines) {
    const values = inkAlong(img, from, to, 2);
    const gaps = values.filter((v) => v > 235).length;
    const faintest = Math.max(...values);
    console.log(`page display: hairline ${name}: ${values.length} pixels along it, faintest ${faintest}, ${gaps} without ink`);
    assert.equal(gaps, 0, `${name}: ${gaps} of ${values.length} pixels along the line have no ink`);
  }
});

/** User plus system CPU seconds of a process. */
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // utime and stime are fields 14 and 15 of stat, in clock ticks of 1/100 s
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

test('an open page left alone for 10 s draws no frame and its web process stays near idle (CPU printed)', async () => {
  const pids = webProcesses(driver.proc.pid);
  assert.ok(pids.length >= 1, 'the web process was found');
  // the pointer rests over the page, as a user's does
  const r = await scene('{ const r = c.app.canvas.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; }');
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, x: r.x, y: r.y }] }] });
  // let the move's own frame and any loading settle
  await new Promise((done) => setTimeout(done, 1500));
  const framesBefore = await scene('c.frames.drawn');
  const cpuBefore = pids.map(cpuSeconds);
  const t0 = Date.now();
  await new Promise((done) => setTimeout(done, 10000));
  const seconds = (Date.now() - t0) / 1000;
  const cpu = pids.map((pid, i) => (cpuSeconds(pid) - cpuBefore[i]) / seconds);
  const frames = (await scene('c.frames.drawn')) - framesBefore;
  const share = Math.max(...cpu) * 100;
  console.log(`page display: idle for ${seconds.toFixed(1)} s: ${frames} frames drawn, web process CPU ${cpu.map((c) => (c * 100).toFixed(2) + ' %').join(', ')} of one core (target under 2 %; the machine is shared with other builds)`);
  assert.equal(frames, 0, 'no frame is drawn while nothing changes');
  // five times the target: a loaded machine's scheduler and collector land in any window, a drawing page costs far more
  assert.ok(share < 10, `the web process used ${share.toFixed(2)} % of a core while idle`);
});
