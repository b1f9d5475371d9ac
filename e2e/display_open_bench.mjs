// Benchmark of opening a document as a user does (added to a new project,
// its first page shown at fit, then every later page in turn), run by
// `make bench`: from the open to the first frame showing the page's image
// for the screen, against `mutool draw` rendering the same pixels of the same
// page, measured alternately in the same run. Meanwhile the window is asked
// for screenshots over and over, and timers inside the page say what held
// its thread. Runs on the real drawings in ../shared/corpus (or
// $BREVANTILE_CORPUS) when they are there, and on generated sheets always.
// Each end-to-end run starts with an empty cache folder, so the window's
// first open pays the software GL driver compiling the web view's painting
// code, which a user's machine keeps in Mesa's shader cache after its first
// start; MESA_SHADER_CACHE_DIR at a kept folder measures that case.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, stopApp, ui } from './app_ui.mjs';
import { INSTALL_PROBE, TAKE_PROBE } from './open_probe.mjs';
import { heavySheets } from './heavy_sheets.mjs';

const ROOT = path.resolve(import.meta.dirname, '..');
const CORPUS = process.env.BREVANTILE_CORPUS ?? path.join(ROOT, '..', 'shared', 'corpus');
const REAL = ['hvac-sheets-2-3.pdf', 'scan-letter-pages.pdf'];
// each open is measured this many times, alternating with mutool
const ROUNDS = Number(process.env.BREVANTILE_OPEN_ROUNDS ?? 2);
const GOAL = 2;

let log = '';
let run;
let app;
let u;
let dir;

const load = () => readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');
const say = (line) => console.log(`display open bench: ${line} [load ${load()}]`);
const ms = (v) => (v === null || v === undefined ? '-' : v.toFixed(0));
const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** Seconds `mutool draw` takes for one page at `dpi`, opening the file included, as the core does. */
function mutoolSeconds(file, page, dpi) {
  const t0 = process.hrtime.bigint();
  execFileSync('mutool', ['draw', '-q', '-r', String(dpi), '-c', 'rgba', '-F', 'pam', '-o', '/dev/null', file, String(page + 1)], { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

/**
 * Runs `start` in the window (it makes a page current) and waits until the
 * current page's image for the screen has been drawn and presented, taking
 * screenshots all the while. Answers the time to that frame, the image's
 * zoom, the longest screenshot, the longest held stretch and what the probe saw.
 */
async function timeOpen(start, ...args) {
  const t0 = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const t0 = performance.now(); window.__openError = null; window.__probe.count(true);
    Promise.resolve((${start})(window.__BREVANTILE_STORE__.getState(), ...Array.from(arguments).slice(0, -1))).catch((e) => { window.__openError = String(e); });
    done(t0);`, ...args);
  const shots = [];
  const shotTimes = [];
  const sharpAt = `const p = window.__probe; const t0 = arguments[0]; const c = window.__BREVANTILE_CANVAS__;
    if (window.__openError) return { error: window.__openError };
    const key = window.__BREVANTILE_STORE__.getState().currentPageId;
    const shown = p.shows.find((s) => s.at >= t0 && s.page === key && [c.pageImages.previewOf(key), c.pageImages.fullOf(key)].some((i) => i && i.parts.length === s.parts && i.parts[0].texture.width === s.width));
    if (!shown) return null;
    const draw = p.draws.find((d) => d.at >= shown.at);
    if (!draw) return null;
    const presented = p.frames.find((f) => f > draw.at + draw.ms);
    return presented === undefined ? null : { sharp: presented - t0, shown: shown.at - t0, key, width: shown.width };`;
  const until = Date.now() + 180000;
  let done = null;
  while (!done) {
    assert.ok(Date.now() < until, 'the page showed within 3 minutes');
    const s0 = Date.now();
    await app.screenshot();
    shots.push(Date.now() - s0);
    shotTimes.push(s0);
    done = await app.execute(sharpAt, t0);
  }
  assert.ok(!done.error, done.error);
  // the window goes on answering after the page showed: what it holds then counts too
  const settle = Date.now() + 3000;
  while (Date.now() < settle) {
    const s0 = Date.now();
    await app.screenshot();
    shots.push(Date.now() - s0);
  }
  const seen = await app.execute(TAKE_PROBE, t0);
  const [id, index] = done.key.split(':');
  const bounds = await app.invoke('get_page_dimensions', { id, pageIdx: Number(index) });
  assert.ok(bounds.ok, bounds.error);
  // the image's pixels across the page's width in points
  const zoom = done.width / (bounds.value[2] - bounds.value[0]);
  const longestHeld = Math.max(0, ...seen.held.map((h) => h.ms));
  return { ...done, zoom, shots, shotTimes, longestShot: Math.max(...shots), longestHeld, seen };
}

/** The probe's record of one open, in short. */
function describe(t) {
  const { seen } = t;
  const held = seen.held.map((h) => `${ms(h.at)}+${ms(h.ms)} [${h.what.join('; ')}]`);
  const textures = seen.textures.map((x) => `${x.w}x${x.h}${x.mip ? ' mip' : ''} ${ms(x.ms)} ms at ${ms(x.at)}`);
  const slowReads = seen.reads.filter((r) => r.ms > 20).map((r) => `${r.kind} ${r.url.slice(0, 60)} ${r.bytes ?? '?'} B ${ms(r.ms)} ms at ${ms(r.at)}`);
  const asked = seen.asked.filter((a) => !a.url.startsWith('/.events')).map((a) => `${a.url.slice(0, 70)} ${ms(a.at)}-${ms(a.answeredAt)}`);
  const frames = seen.draws.filter((d) => d.at < t.sharp + 3000);
  // the window's own frames: a long gap is a rendering update the page's thread did not hold
  const gaps = seen.frameTimes.slice(1).map((at, i) => ({ at: seen.frameTimes[i], ms: at - seen.frameTimes[i] })).filter((g) => g.ms > 100);
  const load = seen.load ? [`made current ${ms(seen.load.started)}`, ...seen.load.steps.map((s) => `${s.step} ${ms(s.at)}`)].join(', ') : 'none';
  return [
    `  page load: ${load}`,
    `  requests: ${asked.join('; ')}`,
    `  textures: ${textures.join('; ') || 'none'}`,
    `  slow reads: ${slowReads.join('; ') || 'none'}`,
    `  frames drawn: ${frames.length}, longest ${ms(Math.max(0, ...frames.map((d) => d.ms)))} ms; page-list images: ${seen.images.length}`,
    `  screenshots in turn (ms): ${t.shots.map((v) => ms(v)).join(' ')}`,
    `  held over 50 ms: ${held.join('; ') || 'none'}`,
    `  window frames apart over 100 ms: ${gaps.map((g) => `${ms(g.at)}+${ms(g.ms)}`).join('; ') || 'none'}`,
  ].join('\n');
}

/** One document opened as a user adds it, then each later page in turn; answers the figures by page. */
async function measureDocument(file, name, pageCount) {
  const byPage = Array.from({ length: pageCount }, () => ({ ours: [], mutool: [], shot: [], held: [], zoom: 0 }));
  for (let round = 0; round < ROUNDS; round++) {
    await app.execute(`const s = window.__BREVANTILE_STORE__.getState(); s.createProject(arguments[0]); s.setShowWelcomeModal(false);`, `${name} ${round}`);
    for (let page = 0; page < pageCount; page++) {
      const t = page === 0
        ? await timeOpen('(s, path, name) => s.uploadPdfs([{ path, name }])', file, name)
        : await timeOpen('(s, page) => s.setCurrentPageId(s.currentProject.pdfs[0].id + ":" + page)', page);
      const figures = byPage[page];
      figures.zoom = t.zoom;
      const reference = mutoolSeconds(file, page, t.zoom * 72) * 1000;
      figures.ours.push(t.sharp);
      figures.mutool.push(reference);
      figures.shot.push(t.longestShot);
      figures.held.push(t.longestHeld);
      say(`${name} page ${page + 1} ${page === 0 ? 'opened' : 'shown'} (round ${round + 1}): sharp at fit ${ms(t.sharp)} ms (image ${t.width} px at zoom ${t.zoom.toFixed(3)}, placed at ${ms(t.shown)} ms); ` +
        `mutool draws it in ${ms(reference)} ms; longest screenshot ${ms(t.longestShot)} ms, page's thread held at most ${ms(t.longestHeld)} ms\n${describe(t)}`);
    }
  }
  return byPage;
}

function report(name, byPage) {
  let worst = 0;
  for (const [page, f] of byPage.entries()) {
    const ratio = median(f.ours) / median(f.mutool);
    worst = Math.max(worst, ratio);
    say(`${name} page ${page + 1}: open to sharp at fit ${ms(median(f.ours))} ms, mutool ${ms(median(f.mutool))} ms at ${(f.zoom * 72).toFixed(1)} dpi, ` +
      `ratio ${ratio.toFixed(2)} (goal ${GOAL} or less); longest screenshot ${ms(Math.max(...f.shot))} ms, thread held at most ${ms(Math.max(...f.held))} ms`);
  }
  return worst;
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-display-open-bench-'));
  run = await startApp((text) => { log += text; });
  app = run.app;
  u = ui(app);
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState(); s.createProject('warm-up'); s.setShowWelcomeModal(false);`);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady', 60000);
  await app.execute(INSTALL_PROBE);
});

after(async () => {
  await stopApp(run ?? {}, 'display-open-bench-webdriver.log', log);
});

test('generated heavy sheets: open to sharp at fit against mutool', async () => {
  for (const sheet of heavySheets(dir)) {
    const byPage = await measureDocument(sheet.file, sheet.name, sheet.pages);
    report(sheet.name, byPage);
  }
  await u.shot('display-open-generated.png');
});

test('a page image at fit across the scheme: raw, and deflated then inflated as the page layer reads it', async () => {
  const [sheet] = heavySheets(dir);
  assert.deepEqual(await app.invoke('open_file', { id: 'bench-transfer', path: sheet.file }), { ok: true, value: sheet.pages });
  const measured = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const read = window.__BREVANTILE_CANVAS__.loader.deps.fetchBytes;
    const accept = { headers: { Accept: 'application/x-mupdf-rgba' } };
    const url = 'brevantile://localhost/rgba/page/bench-transfer/0.png?zoom=0.25';
    const time = async (get) => { const t0 = performance.now(); const bytes = await get(); return { ms: performance.now() - t0, bytes: bytes.byteLength }; };
    const raw = () => time(async () => (await fetch(url, accept)).arrayBuffer());
    const deflated = () => time(async () => (await read(url, accept)).bytes());
    (async () => {
      const stated = (await fetch(url, { headers: { Accept: 'application/x-mupdf-rgba-deflate' } })).headers.get('X-Frame-Bytes');
      await raw();
      const out = { raw: [], deflated: [] };
      // from the core's cache, alternately
      for (let i = 0; i < 5; i++) { out.raw.push(await raw()); out.deflated.push(await deflated()); }
      done({ ...out, stated });
    })().catch((e) => done({ error: String(e) }));`);
  assert.ok(!measured.error, measured.error);
  assert.equal(measured.deflated[0].bytes, measured.raw[0].bytes, 'the inflated frame is the raw frame');
  assert.equal(measured.stated, String(measured.raw[0].bytes), 'the window reads the raw length the core states');
  const raw = median(measured.raw.map((r) => r.ms));
  const deflated = median(measured.deflated.map((r) => r.ms));
  say(`a ${(measured.raw[0].bytes / 1048576).toFixed(1)} MiB frame at fit from the core's cache: raw ${ms(raw)} ms, deflated and inflated ${ms(deflated)} ms (${(deflated / raw).toFixed(2)} x raw)`);
});

test('real drawings: open to sharp at fit against mutool on every page', async (t) => {
  const files = REAL.map((f) => path.join(CORPUS, f));
  if (!files.every((f) => existsSync(f))) {
    console.log('skipped: no real drawings');
    t.skip('no real drawings');
    return;
  }
  for (const file of files) {
    const pages = Number(/Pages: (\d+)/.exec(execFileSync('mutool', ['info', file], { encoding: 'utf8' }))[1]);
    const byPage = await measureDocument(file, path.basename(file), pages);
    report(path.basename(file), byPage);
    await u.shot(`display-open-${path.basename(file, '.pdf')}.png`);
  }
});
