// How a page appears in the real window: a quick preview and then the sharp
// image of a large dense sheet, timed against the core's own render of the
// same page in the same run; thin lines whole at fit; and an idle page that
// draws nothing and costs nothing. Figures are printed; screenshots go to the
// artefacts folder.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, stopApp } from './app_ui.mjs';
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
 * Makes `pageId` current and reports, in milliseconds from then, the first
 * frame that showed anything of it and the first that showed its sharp image.
 */
const timePageOpen = (pageId) => app.executeAsync(`const done = arguments[arguments.length - 1];
  const c = window.__BREVANTILE_CANVAS__; const key = arguments[0];
  const t0 = performance.now(); let first = null;
  window.__BREVANTILE_STORE__.getState().setCurrentPageId(key);
  (function frame(now) {
    const page = c.pageLayer.getChildByLabel('page');
    const full = c.pageImages.fullOf(key);
    if (first === null && page && page.children.length > 0) first = now - t0;
    if (full && page && page.children.length === full.parts.length && page.children[0].texture === full.parts[0].texture) {
      return done({ first, sharp: now - t0, parts: full.parts.length });
    }
    if (now - t0 > 120000) return done({ first, sharp: null });
    requestAnimationFrame(frame);
  })(t0);`, pageId);

/**
 * The core's own time to render the sheet at zoom 3, under a document id of
 * its own (nothing cached): its tiles one after the other, each until the
 * answer starts, so no transfer is counted.
 */
const coreRenderMs = (docId) => app.executeAsync(`const done = arguments[arguments.length - 1];
  const [x0, y0, x1, y1] = arguments[1]; const edge = 1365; const urls = [];
  for (let y = y0; y < y1; y += edge) for (let x = x0; x < x1; x += edge)
    urls.push('/rgba/tile/' + arguments[0] + '/0.png?zoom=3&x=' + x + '&y=' + y + '&w=' + Math.min(edge, x1 - x) + '&h=' + Math.min(edge, y1 - y));
  (async () => {
    let total = 0;
    for (const u of urls) {
      const t0 = performance.now();
      const r = await fetch('brevantile://localhost' + u, { headers: { Accept: 'application/x-mupdf-rgba' } });
      total += performance.now() - t0;
      if (r.status !== 200) return done({ error: r.status });
      await r.body.cancel();
    }
    done({ ms: total, tiles: urls.length });
  })();`, docId, [0, 0, SHEET.width, SHEET.height]);

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-page-display-'));
  session = await startApp((text) => { driverLog += text; });
  ({ driver, app } = session);
});

after(async () => {
  await stopApp(session, 'page-display-webdriver.log', driverLog);
});

test('a large dense sheet shows a preview first and then its sharp tiles, on the first and the fifth reopen (times printed)', async () => {
  const sheet = writePdf(path.join(dir, 'sheet.pdf'), { pages: [{ ...SHEET, content: denseSheet() }] });
  const letter = writePdf(path.join(dir, 'letter.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 1 RG 4 w 50 50 512 692 re S' }] });
  // the letter page comes first, so the sheet is opened by the test and not by the new project
  const docs = [await openDoc('e2e-letter', letter), await openDoc('e2e-sheet', sheet)];
  await openDoc('e2e-sheet-core', sheet);
  await project('Sheet', docs);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady', 20000);
  const core = await coreRenderMs('e2e-sheet-core');
  assert.equal(core.error, undefined, `the core's tiles answered ${core.error}`);
  console.log(`page display: the core renders the 30 x 42 in sheet at zoom 3 (${core.tiles} tiles) in ${core.ms.toFixed(0)} ms`);

  const runs = [];
  for (let open = 0; open <= 5; open++) {
    const t = await timePageOpen('e2e-sheet:0');
    assert.notEqual(t.sharp, null, `open ${open}: the sharp image came`);
    assert.ok(t.first <= t.sharp, `open ${open}: something showed before the sharp image`);
    assert.equal(t.parts, 6);
    runs.push(t);
    const label = open === 0 ? 'first open' : `reopen ${open}`;
    console.log(`page display: ${label}: first content ${t.first.toFixed(0)} ms (${(t.first / core.ms).toFixed(2)}x the core), ` +
      `sharp ${t.sharp.toFixed(0)} ms (${(t.sharp / core.ms).toFixed(2)}x the core)`);
    if (open === 0) {
      // at fit, then closer in: what the preview alone shows there, and the sharp tiles in its place
      await shot('page-display-sheet-fit.png');
      await scene('(c.setView({ x: -300, y: -300, scale: 0.4 }), true)');
      for (const [image, name] of [['previewOf', 'page-display-preview.png'], ['fullOf', 'page-display-sharp.png']]) {
        await scene(`(c.showPageImage(c.pageImages.${image}('e2e-sheet:0')), true)`);
        await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(done));');
        await shot(name);
      }
      await scene('(c.fitToScreen(), true)');
    }
    await timePageOpen('e2e-letter:0');
  }
  // the sheet was left each time: it kept only its preview, within the budget
  const held = await scene(`({ full: c.pageImages.fullOf('e2e-sheet:0') === undefined, preview: !!c.pageImages.previewOf('e2e-sheet:0') })`);
  assert.deepEqual(held, { full: true, preview: true });
  console.log('page display: the machine is shared with other builds; the figures above are as measured, under that load');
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
  const t = await timePageOpen('e2e-hair:0');
  assert.notEqual(t.sharp, null);
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
  await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(done));');
  const img = decodePng(await shot('page-display-hairlines-fit.png'));
  console.log(`page display: at fit the page shows its ${await scene("c.pageLayer.getChildByLabel('prefiltered')?.visible ? 'preview, drawn by the core for the screen' : 'sharp image'")}`);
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

/** The process ids of the web processes below the driver. */
function webProcesses(rootPid) {
  const parent = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const close = stat.lastIndexOf(')');
      names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // the process ended while the table was read
    }
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === rootPid) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith('WebKitWebProces') && below(pid)).map(([pid]) => pid);
}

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
