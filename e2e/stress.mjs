// The command channel under load in the real window, run by e2e/stress:
// hundreds of commands at once (renders, text, counts, saves, file
// operations, page images), answers that arrive while the page reloads or
// its window closes, page switches, viewer windows opened and closed, the
// open PDF rewritten on disk under the file watcher, and event storms. Each
// program it starts runs under a wrapper that records how it ended; a crash
// ends the run with gdb's backtrace of every thread.
//
// BREVANTILE_STRESS_MODE=review instead does what a user does in the
// automatic count, through real pointer and key input: frame a sample, let
// the review scan, apply, change pages with the review open and reopen it,
// with pauses longer than 10 s between the steps.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { canvasReady, fixView, KEY, openPlanProject, QUARTER_INCH, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';
import { eventually } from './wait.mjs';
import { Driver, Session } from './webdriver.mjs';

const seconds = Number(process.env.BREVANTILE_STRESS_SECONDS ?? 600);
const mode = process.env.BREVANTILE_STRESS_MODE ?? 'load';
const cores = process.env.BREVANTILE_STRESS_CORES ?? process.cwd();
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const binary = process.env.BREVANTILE_BINARY;
const work = mkdtempSync(path.join(os.tmpdir(), 'brev-stress-'));
const exits = path.join(work, 'exits.txt');
const PAGES = 4;
// How long the page may take to show under this load; longer is a hang.
const READY_MS = 90000;
const DOCS = ['stress-a', 'stress-b'].map((id) => ({ id, file: path.join(work, `${id}.pdf`) }));
// Ends by a signal that means a fault: SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV.
const CRASHES = new Set([132, 133, 134, 135, 136, 139]);

// A small deterministic generator, so that a run can be repeated by its seed.
let seed = Number(process.env.BREVANTILE_STRESS_SEED ?? Date.now() % 100000);
const firstSeed = seed;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
const pick = (n) => Math.floor(random() * n);

const stats = { cycles: 0, calls: 0, reloads: 0, viewers: 0, rewrites: 0, switches: 0, storms: 0, closesUnderLoad: 0, stalls: 0 };

function plan(version) {
  return Array.from({ length: PAGES }, (_, n) => {
    const parts = [`BT /F1 14 Tf 72 740 Td (Sheet A-${n} Room ${100 + n} rev ${version}) Tj ET`, '0 0 0 RG 1.2 w'];
    for (let k = 0; k < 10; k++) {
      const x = 90 + k * 45, y = 300 + ((n * 53 + k * 29 + version * 7) % 300);
      parts.push(`${x} ${y} 18 18 re S ${x} ${y} m ${x + 18} ${y + 18} l S`);
    }
    parts.push('3 w 40 40 532 712 re S');
    return { width: 612, height: 792, content: parts.join('\n') };
  });
}

// The program as the driver starts it: the real one as a child, and a line
// "PID STATUS" when it ends (128 + the signal when a signal ended it).
function writeWrapper() {
  const wrapper = path.join(work, 'program');
  writeFileSync(wrapper, `#!/bin/bash
"${binary}" "$@" &
child=$!
trap 'kill -TERM $child 2>/dev/null' TERM INT
while :; do
  wait $child
  status=$?
  kill -0 $child 2>/dev/null || break
done
echo "$child $status" >> "${exits}"
exit $status
`);
  chmodSync(wrapper, 0o755);
  return wrapper;
}

const ended = () => (existsSync(exits) ? readFileSync(exits, 'utf8').trim().split('\n').filter(Boolean) : []);

function backtrace(pid) {
  const core = readdirSync(cores).find((f) => f === 'core' || f === `core.${pid}`);
  if (!core) return `no core file in ${cores}`;
  return execFileSync('gdb', ['-batch', '-nx', '-ex', 'info threads', '-ex', 'thread apply all bt 40', binary, path.join(cores, core)],
    { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, timeout: 600000 });
}

// Fires `count` calls without waiting for them; window.__stress counts the
// answers. Returns at once.
async function burst(app, count, appDataDir) {
  stats.calls += count;
  await app.execute(`
    const [docs, pages, count, dir, round] = arguments;
    const ipc = window.__BREVANTILE_IPC__;
    const st = window.__stress ??= { sent: 0, answered: 0, failed: 0, lastError: '' };
    const answered = (e) => { st.answered++; if (!e.ok) { st.failed++; st.lastError = e.error; } };
    const calls = [];
    for (let i = 0; i < count; i++) {
      const doc = docs[i % docs.length], p = (i >> 1) % pages, k = (i * 7 + round) % 16;
      const file = dir + '/f' + (i % 9) + '.json';
      switch (k) {
        case 0: calls.push(['get_page_image_bytes', { id: doc, pageNumber: p, zoom: 0.25 + (i % 4) * 0.25 }]); break;
        case 1: calls.push(['extract_page_text', { id: doc, pageIdx: p }]); break;
        case 2: calls.push(['search_page', { id: doc, pageIdx: p, query: 'Room' }]); break;
        case 3: calls.push(['search_document', { id: doc, query: 'Sheet' }]); break;
        case 4: if (i % 32 === 4) calls.push(['detect_count_candidates', { id: doc, pageIdx: p, x: 80, y: 60, width: 40, height: 40, zoom: 1, minScore: 0.7 }]); break;
        case 5: calls.push(['save_project_bundle', { path: dir + '/p' + (i % 5) + '.bvx', data: JSON.stringify({ version: '1.0', project: { id: 'stress-' + (i % 5), name: 'Stress ' + i, pdfs: [] } }) }]); break;
        case 6: calls.push(['get_page_dimensions', { id: doc, pageIdx: p }]); break;
        case 7: calls.push(['prefetch_pages', { id: doc, pages: [p, (p + 1) % pages], zoom: 1 }]); break;
        case 8: calls.push(['markup_add', { markup: { id: 'm' + round + '-' + i, type: 'count', pageId: doc + ':' + p, paths: [[{ x: i % 500, y: (i * 3) % 700 }]], properties: {} } }]); break;
        case 9: calls.push(['get_visible_markups', { pageId: doc + ':' + p, minX: 0, minY: 0, maxX: 600, maxY: 800 }]); break;
        case 10: calls.push(['plugin:fs|write_text_file', { path: file, contents: JSON.stringify({ i, round, pad: 'x'.repeat(i % 2000) }) }]); break;
        case 11: calls.push(['plugin:fs|read_text_file', { path: file }]); break;
        case 12: calls.push(['plugin:event|emit', { event: 'stress-event', payload: { i, text: 'é'.repeat(i % 50) } }]); break;
        case 13: calls.push(['get_all_settings', {}]); break;
        case 14: calls.push(['extract_region_text', { id: doc, pageIdx: p, x: 60, y: 40, width: 300, height: 80, zoom: 1 }]); break;
        default: calls.push(['fetch', 'brevantile://localhost/page/' + doc + '/' + p + '.png?zoom=' + (0.5 + (i % 3) * 0.5)]);
      }
    }
    for (const [cmd, args] of calls) {
      st.sent++;
      if (cmd === 'fetch') fetch(args).then((r) => r.arrayBuffer()).then(() => answered({ ok: true }), (e) => answered({ ok: false, error: String(e) }));
      else ipc.post(cmd, args).then(answered, (e) => answered({ ok: false, error: 'transport: ' + e }));
    }`, DOCS.map((d) => d.id), PAGES, count, appDataDir, pick(1000));
}

const settled = (app, ms = 120000) =>
  app.waitFor('const s = window.__stress; return !s || s.sent === s.answered', ms);

async function interfaceUp(app) {
  await app.waitFor('return document.readyState === "complete" && !!window.__BREVANTILE_STORE__ && !!window.__BREVANTILE_IPC__', READY_MS)
    .catch((e) => { throw new Stall(e.message); });
}

async function openProject(app) {
  await openPlanProject(app, { doc: DOCS[0].id, file: DOCS[0].file, pages: PAGES, name: 'Stress', scale: QUARTER_INCH, readyMs: READY_MS })
    .catch((e) => { throw new Stall(e.message); });
  // A plan that does not open (one caught half rewritten) is the document's answer, not a fault of the channel.
  const opened = await app.invoke('open_file', { id: DOCS[1].id, path: DOCS[1].file });
  if (!opened.ok) throw new Stall(`open_file ${DOCS[1].file}: ${opened.error}`);
}

async function viewer(app) {
  const label = `viewer-${Date.now().toString(16)}-${pick(1e9).toString(16)}`;
  const projectId = await app.execute('return window.__BREVANTILE_STORE__.getState().currentProject?.id ?? "none"');
  await app.invoke('plugin:webview|create_webview_window', {
    options: { label, url: `/?mode=viewer&projectId=${projectId}&pageId=${DOCS[0].id}:${pick(PAGES)}`, title: 'Page Viewer', width: 700, height: 500 },
  });
  stats.viewers++;
  await new Promise((r) => setTimeout(r, pick(1500)));
  await app.invoke('plugin:window|close', { label });
}

async function switchPages(app) {
  for (let k = 0; k < 6; k++) {
    await app.execute(`window.__BREVANTILE_STORE__.getState().setCurrentPageId(arguments[0])`, `${DOCS[0].id}:${pick(PAGES)}`);
    stats.switches++;
    await new Promise((r) => setTimeout(r, pick(300)));
  }
}

async function reloadUnderLoad(app, dir) {
  await burst(app, 200, dir);
  await app.execute('window.__stressOldPage = true; setTimeout(() => location.reload(), 0)');
  stats.reloads++;
  // The new page, not the old one before its reload.
  await app.waitFor('return !window.__stressOldPage', READY_MS).catch((e) => { throw new Stall(e.message); });
  await interfaceUp(app);
  await openProject(app);
}

// A page that did not come up in time: what it showed is kept, and the
// cycle ends early. Only a crash fails the run.
class Stall extends Error {}

async function keepStall(app, error) {
  stats.stalls++;
  const name = `stress-stall-${stats.stalls}`;
  try {
    writeFileSync(path.join(artifacts, `${name}.png`), Buffer.from(await app.screenshot(), 'base64'));
    const seen = await app.execute(`const s = window.__BREVANTILE_STORE__?.getState();
      return { text: document.body.innerText.slice(0, 2000), page: s?.currentPageId, project: s?.currentProject?.name,
               stress: window.__stress, canvas: !!window.__BREVANTILE_CANVAS__ && window.__BREVANTILE_CANVAS__.isAppReady }`);
    writeFileSync(path.join(artifacts, `${name}.json`), JSON.stringify({ error: String(error), seen }, null, 2));
  } catch (e) {
    writeFileSync(path.join(artifacts, `${name}.json`), JSON.stringify({ error: String(error), unreadable: String(e) }));
  }
  console.log(`stress: stall ${stats.stalls}: ${error.message?.slice(0, 200)}`);
}

const ready = (app) => canvasReady(app, READY_MS).catch((e) => { throw new Stall(e.message); });

// One program from start to a close with answers under way.
async function cycle(driver, wrapper, until) {
  const before = ended().length;
  const app = await Session.create(driver, wrapper, ['--automation']);
  let rewriting = null;
  let dir = null;
  try {
    try {
      await interfaceUp(app);
      await openProject(app);
      const mk = await app.invoke('plugin:fs|mkdir', { path: 'stress', options: { baseDir: 'AppData', recursive: true } });
      assert.equal(mk.ok, true, JSON.stringify(mk));
      dir = (await app.invoke('plugin:path|resolve_directory', { directory: 'AppData', path: 'stress' })).value;
      // The watcher's events: the open plans rewritten every second or two.
      let version = 0;
      rewriting = setInterval(() => {
        const doc = DOCS[pick(DOCS.length)];
        writePdf(doc.file, { pages: plan(++version) });
        stats.rewrites++;
      }, 800 + pick(1200));
      const end = Math.min(until, Date.now() + 20000 + pick(40000));
      while (Date.now() < end) {
        switch (pick(6)) {
          case 0: await burst(app, 100 + pick(300), dir); await settled(app); break;
          case 1: await reloadUnderLoad(app, dir); break;
          case 2: await burst(app, 100, dir); await viewer(app); break;
          case 3: await burst(app, 50, dir); await switchPages(app); break;
          case 4: await burst(app, 150, dir); await ready(app); break;
          default: stats.storms++; await app.execute(`for (let i = 0; i < 200; i++) window.__BREVANTILE_IPC__.post('plugin:event|emit', { event: 'pdf-file-changed', payload: arguments[0] })`, DOCS[1].id);
        }
      }
      await settled(app);
    } catch (error) {
      if (!(error instanceof Stall)) throw error;
      await keepStall(app, error);
    }
    // The end: a burst, then the window closes while its answers are under way.
    if (dir) await burst(app, 300, dir);
    stats.closesUnderLoad++;
    // The driver may lose the window before this script's answer reaches it.
    if (pick(2) === 0) await app.execute(`setTimeout(() => window.__BREVANTILE_IPC__.post('plugin:window|close', {}), 0)`).catch(() => {});
  } finally {
    clearInterval(rewriting);
    await app.close().catch(() => {});
  }
  const until2 = Date.now() + 120000;
  while (ended().length === before && Date.now() < until2) await new Promise((r) => setTimeout(r, 200));
  const line = ended()[before];
  assert.ok(line, 'the program ended after its window closed');
  return line.split(' ').map(Number);
}

test(`the window survives ${seconds} s of channel load`, { skip: mode !== 'load', timeout: (seconds + 900) * 1000 }, async () => {
  for (const doc of DOCS) writePdf(doc.file, { pages: plan(0) });
  const wrapper = writeWrapper();
  let log = '';
  const driver = await Driver.start(process.env, (t) => { log += t; });
  const started = Date.now();
  const until = started + seconds * 1000;
  try {
    while (Date.now() < until) {
      let outcome;
      try {
        outcome = await cycle(driver, wrapper, until);
      } catch (error) {
        // A driver call that failed because the program died is told by its exit.
        const last = ended().at(-1)?.split(' ').map(Number);
        if (last && CRASHES.has(last[1])) outcome = last;
        else throw error;
      }
      const [pid, status] = outcome;
      stats.cycles++;
      if (CRASHES.has(status)) {
        const trace = backtrace(pid);
        writeFileSync(path.join(artifacts, 'stress-backtrace.txt'), trace);
        writeFileSync(path.join(artifacts, 'stress-program.log'), log);
        assert.fail(`the program crashed with status ${status} in cycle ${stats.cycles} (seed ${firstSeed}); backtrace in stress-backtrace.txt:\n${trace.slice(0, 6000)}`);
      }
      if (/pas panic|AddressSanitizer|thread rule broken/.test(log)) {
        writeFileSync(path.join(artifacts, 'stress-program.log'), log);
        assert.fail(`the program reported a fault (seed ${firstSeed}); see stress-program.log`);
      }
      console.log(`stress: cycle ${stats.cycles} ended with status ${status}; ${JSON.stringify(stats)}; ${Math.round((Date.now() - started) / 1000)} s`);
    }
  } finally {
    await driver.stop();
    writeFileSync(path.join(artifacts, 'stress-program.log'), log);
  }
  console.log(`stress: ${Math.round((Date.now() - started) / 1000)} s without a crash, seed ${firstSeed}: ${JSON.stringify(stats)}`);
});

// ---- the automatic count's review, as a user works it ----

/** A box with both diagonals, half-size h, centred at (x, y) in PDF points. */
const crossedBox = (x, y, h = 9) => `${x - h} ${y - h} ${2 * h} ${2 * h} re S ${x - h} ${y - h} m ${x + h} ${y + h} l ${x - h} ${y + h} m ${x + h} ${y - h} l S`;

function symbolSheet(n) {
  const parts = ['0 0 0 RG 1.2 w', `BT /F1 14 Tf 72 740 Td (Sheet M-${n}) Tj ET`];
  for (let row = 0; row < 3; row++) for (let col = 0; col < 4; col++) parts.push(crossedBox(120 + col * 110, 620 - row * 150 - (n % 2) * 20 * col));
  parts.push('3 w 40 40 532 712 re S 1.2 w', `${200 + n * 30} 150 m 500 ${120 + n * 10} l S`);
  return { width: 612, height: 792, content: parts.join('\n') };
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// Past the script library's 10 s release timer of an idle context.
const quietSpell = () => pause(10500 + pick(2000));

const AUTO = "//div[contains(@class,'properties-actions')]//button[@title='Auto']";

async function frameSample(app, u) {
  // The count tool's key; pressed again when a tool change in between took it back.
  for (let tries = 0; ; tries++) {
    await u.tap('4');
    const shown = await app.waitFor(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue !== null`
      .replace('arguments[0]', JSON.stringify(AUTO)), 5000).catch(() => false);
    if (shown || tries === 2) break;
  }
  await u.clickOn(AUTO);
  await app.waitFor(`return document.body.textContent.includes('Select Auto Count Sample')`, READY_MS);
  const screen = await fixView(app, 0.5);
  // the first symbol: centre (120, 620) pt, world (360, 516), half-size 27
  await u.mouse([
    { type: 'pointerMove', duration: 0, ...screen(326, 482) },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', duration: 150, ...screen(394, 550) },
    { type: 'pointerUp', button: 0 },
  ]);
}

const scanned = (app) => app.waitFor(`const t = document.querySelector('.autocount-status')?.textContent ?? '';
  return /Found \\d+ candidates?|No candidates/.test(t) && !!document.querySelector('.autocount-footer')`, READY_MS);

async function reviewRound(app, u, round) {
  await frameSample(app, u);
  await scanned(app);
  stats.scans++;
  await pause(pick(3000));
  const apply = "//footer[contains(@class,'autocount-footer')]//button[starts-with(normalize-space(),'Apply')]";
  if (await app.execute(`return !document.querySelector('.autocount-footer button.primary')?.disabled`)) {
    await u.clickOn(apply);
    await app.waitFor(`return !window.__BREVANTILE_STORE__.getState().isAutoCountActive`, READY_MS);
    stats.applies++;
  } else {
    await u.tap(KEY.ESCAPE);
  }
  await quietSpell();
  // Another page, then the review again, which scans on each page it is shown with.
  await u.tap(round % 2 ? KEY.PAGE_DOWN : '\uE00E');
  stats.switches++;
  await ready(app);
  await quietSpell();
  await frameSample(app, u);
  await scanned(app);
  stats.scans++;
  await u.tap(KEY.PAGE_DOWN);
  stats.switches++;
  await scanned(app);
  stats.scans++;
  await quietSpell();
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !window.__BREVANTILE_STORE__.getState().isAutoCountActive`, READY_MS).catch(() => u.tap(KEY.ESCAPE));
  await quietSpell();
}

test(`the window survives ${seconds} s of automatic counts with quiet spells`, { skip: mode !== 'review', timeout: (seconds + 900) * 1000 }, async () => {
  Object.assign(stats, { scans: 0, applies: 0 });
  const file = writePdf(path.join(work, 'symbols.pdf'), { pages: [0, 1, 2].map(symbolSheet) });
  const wrapper = writeWrapper();
  let log = '';
  const driver = await Driver.start(process.env, (t) => { log += t; });
  const started = Date.now();
  const until = started + seconds * 1000;
  let failure;
  try {
    while (Date.now() < until && !failure) {
      const app = await Session.create(driver, wrapper, ['--automation']);
      const u = ui(app);
      try {
        await interfaceUp(app);
        await openPlanProject(app, { doc: 'stress-symbols', file, pages: 3, name: 'Counts', scale: QUARTER_INCH, readyMs: READY_MS });
        for (let round = 0; Date.now() < until; round++) {
          try {
            await reviewRound(app, u, round);
          } catch (error) {
            if (ended().length > 0) throw error;
            await keepStall(app, error);
            await u.tap(KEY.ESCAPE).catch(() => {});
          }
          stats.cycles++;
          console.log(`stress: review round ${stats.cycles}; ${JSON.stringify(stats)}; ${Math.round((Date.now() - started) / 1000)} s`);
        }
      } catch (error) {
        failure = error;
      } finally {
        await app.close().catch(() => {});
      }
    }
    await eventually(() => ended().length > 0, 'the program to end', 60000).catch(() => {});
    const [pid, status] = (ended().at(-1) ?? '0 0').split(' ').map(Number);
    if (CRASHES.has(status)) {
      const trace = backtrace(pid);
      writeFileSync(path.join(artifacts, 'stress-backtrace.txt'), trace);
      assert.fail(`the program crashed with status ${status} after ${stats.cycles} rounds; backtrace in stress-backtrace.txt:\n${trace.slice(0, 6000)}`);
    }
    if (failure) throw failure;
    assert.doesNotMatch(log, /thread rule broken/);
  } finally {
    await driver.stop();
    writeFileSync(path.join(artifacts, 'stress-program.log'), log);
  }
  console.log(`stress: ${Math.round((Date.now() - started) / 1000)} s of reviews without a crash: ${JSON.stringify(stats)}`);
});
