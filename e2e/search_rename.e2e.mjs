// Searching a plan set and naming its pages from their text, in the real
// window: the search panel with its counter and snippets, pages named after
// ingestion, and batch renaming from a region framed with the mouse.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { KEY, startApp, stopApp, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const VIEW = 0.5;
const BLANK_SHEETS = [2, 6];

let driverLog = '';
let session;
let app;
let dir;
let state;
let shot;
let element;
let clickOn;
let typeInto;
let keys;
let tap;

const text = (x, y, size, s) => `BT /F1 ${size} Tf ${x} ${y} Td (${s}) Tj ET`;

/** Ten sheets: a level heading, a sheet number up in the title block (none on sheets 3 and 7), and notes. */
function planSet(file) {
  const pages = Array.from({ length: 10 }, (_, i) => {
    const parts = [text(72, 700, 18, `LEVEL ${i + 1} FLOOR PLAN`)];
    if (!BLANK_SHEETS.includes(i)) parts.push(text(400, 740, 24, `A-${101 + i}`));
    parts.push(text(72, 400, 12, i === 0 ? 'conduit run to panel, conduit sleeve' : 'duct run'));
    return { width: 612, height: 792, content: parts.join('\n') };
  });
  return writePdf(file, { pages });
}

/** A long set for the search figure: the word sits on one late page only. */
function longSet(file) {
  const pages = Array.from({ length: 200 }, (_, i) => ({
    width: 612,
    height: 792,
    content: Array.from({ length: 40 }, (_, k) => text(36, 760 - k * 18, 10, `Sheet ${i + 1} note ${k}: ${i === 149 && k === 20 ? 'bollard footing' : 'general requirements apply'}`)).join('\n'),
  }));
  return writePdf(file, { pages });
}

/** The plan set as a scan: its pages drawn to images, twice over, and bound into one image-only PDF. */
function scannedSet(file, source) {
  const pages = path.join(dir, 'scan-pages');
  execFileSync('mkdir', ['-p', pages]);
  execFileSync('mutool', ['draw', '-q', '-r', '150', '-c', 'gray', '-o', path.join(pages, 'p%02d.png'), source]);
  const images = readdirSync(pages).sort().map((f) => path.join(pages, f));
  execFileSync('mutool', ['convert', '-o', file, ...images, ...images]);
  return file;
}

const { SHIFT, ENTER } = KEY;
const counter = () => app.execute(`return document.querySelector('.search-counter')?.textContent ?? null`);

/** Adds a PDF through the upload flow and waits until its text is indexed. */
async function addDocument(file) {
  await app.execute(`window.__BREVANTILE_STORE__.getState().uploadPdfs([{ path: arguments[0], name: arguments[1] }]);`, file, path.basename(file));
  const indexed = `return window.__BREVANTILE_STORE__.getState().currentProject.pdfs.some((d) => d.path === ${JSON.stringify(file)} && d.ingestionStatus === 'completed')`;
  await app.waitFor(indexed, 60000);
  return state(`s.currentProject.pdfs.find((d) => d.path === ${JSON.stringify(file)}).id`);
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-search-'));
  planSet(path.join(dir, 'plans.pdf'));
  longSet(path.join(dir, 'long.pdf'));
  session = await startApp((t) => { driverLog += t; });
  app = session.app;
  ({ state, shot, element, clickOn, typeText: typeInto, keys, tap } = ui(app));
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState(); s.createProject('Search'); s.setShowWelcomeModal(false);`);
});

after(() => stopApp(session, 'search-webdriver.log', driverLog));

let planId;

test('an added set names its pages after their first text line', async () => {
  planId = await addDocument(path.join(dir, 'plans.pdf'));
  const names = await state(`Array.from({ length: 10 }, (_, i) => s.currentProject.pageMetadata['${planId}:' + i]?.name)`);
  assert.deepEqual(names, Array.from({ length: 10 }, (_, i) => `LEVEL ${i + 1} FLOOR PLAN`));
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0`, 20000);
});

test('the search panel finds a word, steps through its hits and goes to a snippet', async () => {
  await clickOn("//button[@title='Search (Ctrl+F)']");
  await app.waitFor(`return document.activeElement?.placeholder === 'Search document...'`);
  await typeInto("//input[@placeholder='Search document...']", 'Conduit');
  await app.waitFor(`return document.querySelector('.search-counter')?.textContent === '1 / 2'`);
  assert.equal((await state('s.searchHighlights')).length, 2);
  const snippets = await app.execute(`return [...document.querySelectorAll('.search-snippet-row')].map((r) => [r.querySelector('.search-snippet-place').textContent, r.querySelector('mark')?.textContent])`);
  assert.deepEqual(snippets, [['#1 Page 1', 'conduit'], ['#2 Page 1', 'conduit']]);
  await shot('search-panel.png');
  await tap(ENTER);
  assert.equal(await counter(), '2 / 2');
  await tap(ENTER);
  assert.equal(await counter(), '1 / 2');
  await keys({ type: 'keyDown', value: SHIFT }, { type: 'keyDown', value: ENTER }, { type: 'keyUp', value: ENTER }, { type: 'keyUp', value: SHIFT });
  assert.equal(await counter(), '2 / 2');

  // a snippet row searches its page again and highlights the hits there
  await state('s.clearSearchHighlights()');
  await app.execute(`window.__navLog = []; const log = console.log; console.log = (...a) => { window.__navLog.push(String(a[0])); log(...a); };`);
  await clickOn("(//button[contains(@class,'search-snippet-row')])[1]");
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().searchHighlights.length === 2`);
  assert.ok((await app.execute('return window.__navLog')).includes('[SearchPanel] Smart Navigation to page:'));
  assert.equal(await counter(), '2 / 2');

  await typeInto("//input[@placeholder='Search document...']", 'zz');
  await app.waitFor(`return document.body.textContent.includes('No results')`);
  await tap('\uE00C');
  await app.waitFor(`return !document.querySelector('.search-panel') && !!document.querySelector("button[title='Search (Ctrl+F)']")`);
  assert.deepEqual(await state('s.searchHighlights'), []);
});

test('batch rename reads the framed title block on every sheet and applies 8 names', async () => {
  await state(`(s.setSidebarView('pages'), s.setPageViewMode('list'), s.setCurrentPageId('${planId}:0'))`);
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0`, 20000);
  // the document row's buttons show while the pointer is over the row
  const row = await app.execute(`const r = [...document.querySelectorAll('.document-header')].find((h) => h.textContent.includes('plans.pdf')).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, ...row }] }] });
  await clickOn("//div[contains(@class,'document-header')][.//span[@title='plans.pdf']]//button[@title='Batch rename pages']");
  await app.waitFor(`return document.body.textContent.includes('Select Rename Region')`);
  const origin = await app.execute(
    `const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
     const o = { x: Math.ceil(r.left), y: Math.ceil(r.top) };
     c.setView({ x: o.x - r.left, y: o.y - r.top, scale: ${VIEW} }); return o;`,
  );
  const at = (x, y) => ({ x: Math.round(origin.x + x * VIEW), y: Math.round(origin.y + y * VIEW) });
  // the sheet number's glyphs lie near world (1200..1500, 100..170)
  const pointer = (actions) => app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  await pointer([
    { type: 'pointerMove', duration: 0, ...at(1150, 70) },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', duration: 150, ...at(1700, 200) },
    { type: 'pointerUp', button: 0 },
  ]);
  await app.waitFor(`return document.body.textContent.includes('Apply 8 Names')`, 30000);
  assert.ok(await app.execute(`return document.body.textContent.includes('8 / 10')`));
  await shot('batch-rename.png');
  await clickOn("//button[normalize-space()='Apply 8 Names']");
  await app.waitFor(`return !window.__BREVANTILE_STORE__.getState().isBatchRenameActive`);
  const names = await state(`Array.from({ length: 10 }, (_, i) => s.currentProject.pageMetadata['${planId}:' + i]?.name)`);
  assert.deepEqual(names, Array.from({ length: 10 }, (_, i) => (BLANK_SHEETS.includes(i) ? `LEVEL ${i + 1} FLOOR PLAN` : `A-${101 + i}`)));
});

test('search figure on a 200-page set: first hit after typing stops, the input delay apart', async () => {
  const longId = await addDocument(path.join(dir, 'long.pdf'));
  await state(`s.setCurrentPageId('${longId}:149')`);
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0`, 20000);
  await clickOn("//button[@title='Search (Ctrl+F)']");
  await app.execute(`const input = document.querySelector('.search-input');
    window.__typed = null; window.__shown = null;
    input.addEventListener('input', () => { window.__typed = performance.now(); });
    const seen = new MutationObserver(() => {
      if (window.__shown === null && document.querySelector('.search-counter')) window.__shown = performance.now();
    });
    seen.observe(document.body, { childList: true, subtree: true });`);
  await typeInto("//input[@placeholder='Search document...']", 'bollard');
  await app.waitFor('return window.__shown !== null', 10000);
  const elapsed = await app.execute('return window.__shown - window.__typed');
  const delay = 400;
  console.log(`search figure: first hit ${Math.round(elapsed - delay)} ms after the ${delay} ms input delay (target 300 ms)`);
  assert.equal(await counter(), '1 / 1');
  const timed = async (cmd, args) => {
    const t0 = Date.now();
    assert.equal((await app.invoke(cmd, args)).ok, true);
    return Date.now() - t0;
  };
  const indexMs = await timed('search_index', { docId: longId, pageIdx: 149, query: 'bollard' });
  const pageMs = await timed('search_page', { id: longId, pageIdx: 149, query: 'bollard' });
  console.log(`search figure: the core's own answers, search_index ${indexMs} ms and search_page ${pageMs} ms through the driver`);
  await tap('\uE00C');
});

test('search figure while a 20-page scan is read by OCR: the panel still answers', async () => {
  const scan = scannedSet(path.join(dir, 'scan.pdf'), path.join(dir, 'plans.pdf'));
  await state(`s.setCurrentPageId('${planId}:0')`);
  await app.execute(`window.__BREVANTILE_STORE__.getState().uploadPdfs([{ path: arguments[0], name: 'scan.pdf' }]);`, scan);
  const processing = `return window.__BREVANTILE_STORE__.getState().currentProject.pdfs.some((d) => d.name === 'scan.pdf' && d.ingestionStatus === 'processing')`;
  await app.waitFor(processing, 30000);
  await state(`s.setSidebarView('pages')`);
  await clickOn("//button[@title='Search (Ctrl+F)']");
  await app.execute(`const input = document.querySelector('.search-input');
    window.__typed = null; window.__shown = null;
    input.addEventListener('input', () => { window.__typed = performance.now(); });
    new MutationObserver(() => {
      if (window.__shown === null && document.querySelector('.search-counter')) window.__shown = performance.now();
    }).observe(document.body, { childList: true, subtree: true });`);
  await typeInto("//input[@placeholder='Search document...']", 'sleeve');
  await app.waitFor('return window.__shown !== null', 20000);
  const elapsed = await app.execute('return window.__shown - window.__typed');
  const stillReading = await app.execute(processing);
  const marker = await app.execute(`return !!document.querySelector('[title="Document text is being processed"]')`);
  console.log(`search figure during OCR: first hit ${Math.round(elapsed - 400)} ms after the 400 ms input delay; OCR still running: ${stillReading}; the page list shows it as being processed: ${marker}`);
  assert.equal(await counter(), '1 / 1');
  await shot('search-during-ocr.png');
  await tap('\uE00C');
});
