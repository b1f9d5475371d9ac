// The store and the lists in the real window under what a large or moved
// project does to them: autosave while changes keep coming, a page of
// 100,000 markups, a file that claims 100,000 pages, the table after a
// longer page, a project whose files have gone.
import assert from 'node:assert/strict';
import { mkdtempSync, renameSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, stopApp, storeAction, ui, openPlanProject } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';
import { readStoredProject } from './stored_project.mjs';
import { eventually } from './wait.mjs';
import { HANG_MS, openAndDraw, writeManyMarkupsProject } from './many_markups.mjs';

const projectsDir = path.join(process.env.XDG_DATA_HOME, 'com.brevantile.brevantile', 'projects');
const dir = mkdtempSync(path.join(os.tmpdir(), 'store-window-'));
const plan = writePdf(path.join(dir, 'plan.pdf'), {
  pages: Array.from({ length: 6 }, (_, i) => ({ width: 612, height: 792, content: `BT /F1 24 Tf 72 700 Td (Sheet ${i + 1}) Tj ET` })),
});
let log = '';
let session;

before(async () => {
  session = await startApp((text) => { log += text; });
});

after(async () => {
  await stopApp(session, 'store-window-webdriver.log', log);
});

const counts = (page, n, from = 0) =>
  `Array.from({ length: ${n} }, (_, i) => ({ id: 'c' + (${from} + i), type: 'count', pageId: '${page}',
     paths: [[{ x: 20 + (i % 100) * 5, y: 20 + Math.floor(i / 100) * 5 }]], properties: { name: 'Outlet ' + (${from} + i), count: 1 } }))`;

// The element that scrolls the table (the panel's body in earlier versions).
const tableScroller = `(document.querySelector('.markup-table-scroll') ?? document.getElementById('markup-table'))`;

test('the table scrolled to the end of a page of 17 markups shows all of a page of 3', async () => {
  const { app } = session;
  const { clickOn, state, shot } = ui(app);
  await openPlanProject(app, { doc: 'tbl', file: plan, pages: 6 });
  await app.waitFor(`return !!document.getElementById('markup-table')`);
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.commitProjectChange(null, (p) => ({ ...p, markups: { 'tbl:0': ${counts('tbl:0', 17)}, 'tbl:1': ${counts('tbl:1', 3, 100)} } }));
    if (!s.bottomPanelOpen) s.toggleBottomPanel();
    s.setSidebarView('pages'); s.setPageViewMode('list');`);
  await app.waitFor(`return document.querySelector('.markup-count').textContent === '17 Markups'`);
  // Only the rows in view and a few more are drawn.
  assert.ok(await app.execute(`return document.querySelectorAll('#markup-table tr[data-markup-id]').length`) > 3);
  // Scrolled with the wheel: a scroll position set from a script is put right by the engine, the wheel's was not.
  const at = await app.execute(`const r = ${tableScroller}.getBoundingClientRect(); return { x: Math.round(r.left + 200), y: Math.round(r.top + 60) };`);
  for (let i = 0; i < 6; i++) {
    await app.cmd('POST', '/actions', { actions: [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x: at.x, y: at.y, deltaX: 0, deltaY: 300, origin: 'viewport' }] }] });
  }
  await app.waitFor(`return ${tableScroller}.scrollTop > 0`, 20000);
  await clickOn(`//div[@id='page-item-tbl:1']//button[contains(@class,'row-button')]`);
  await app.waitFor(`return document.querySelector('.markup-count').textContent === '3 Markups'`);
  const shown = await app.execute(`const box = ${tableScroller}.getBoundingClientRect();
    return [...document.querySelectorAll('#markup-table tr[data-markup-id]')]
      .filter((tr) => { const r = tr.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom && r.height > 0; })
      .map((tr) => tr.dataset.markupId);`);
  await shot('store-table-after-long-page.png');
  const offset = await app.execute(`const el = ${tableScroller}; return el.scrollTop - Math.max(0, el.scrollHeight - el.clientHeight);`);
  assert.ok(offset <= 0, `the table is scrolled ${offset} px past its end`);
  assert.deepEqual(shown, ['c100', 'c101', 'c102']);
  assert.equal(await state('s.currentPageId'), 'tbl:1');
});

test('while changes keep coming every 370 ms, the store file follows them', async () => {
  const { app } = session;
  const id = await storeAction(app, '(s) => s.currentProject.id');
  const written = [];
  const started = Date.now();
  for (let key = 1; key <= 20; key++) {
    await app.execute(`window.__BREVANTILE_STORE__.getState().setJobInfo({ typed: ${key} })`);
    await new Promise((resolve) => setTimeout(resolve, 370));
    const typed = readStoredProject(projectsDir, id)?.jobInfo?.typed ?? 0;
    if (written.at(-1) !== typed) written.push(typed);
  }
  const lastKeyAt = Date.now() - 370;
  await eventually(() => readStoredProject(projectsDir, id)?.jobInfo?.typed === 20, 'the last change stored');
  console.log(`# autosave while typing: stored versions seen ${JSON.stringify(written)}; the last key stored ${Date.now() - lastKeyAt} ms after it, ${((Date.now() - started) / 1000).toFixed(1)} s in all (load ${os.loadavg()[0].toFixed(1)})`);
  // The debounce alone would write nothing until the typing stops.
  assert.ok(written.filter((n) => n > 0 && n < 20).length >= 3, `stored while typing: ${written}`);
});

test('a project file of 100,000 markups on a page: the window keeps answering while it opens and draws them, the table draws what is in view, and the store keeps them', async () => {
  const { app } = session;
  const { clickOn, state, shot } = ui(app);
  const file = await writeManyMarkupsProject(app, path.join(dir, 'many.bvx'), plan);
  const { openedMs, drawnMs, openPause, drawPause } = await openAndDraw(app, file);
  console.log(`# 100,000 markups: opened and counted ${openedMs} ms, the window's longest pause meanwhile ${openPause} ms; drawn on the canvas ${drawnMs} ms later, the longest pause meanwhile ${drawPause} ms (load ${os.loadavg()[0].toFixed(1)})`);
  // a hang detector, not a speed target: the figures are the benchmark's
  assert.ok(openPause < HANG_MS, `the window did not answer for ${openPause} ms while the project opened`);
  assert.ok(drawPause < HANG_MS, `the window did not answer for ${drawPause} ms while the page was drawn`);
  await shot('store-many-markups.png');
  const drawn = await app.execute(`return document.querySelectorAll('#markup-table tr[data-markup-id]').length`);
  assert.ok(drawn > 3 && drawn < 200, `rows drawn: ${drawn}`);
  let t = Date.now();
  // A cell: the driver does not take a table row itself as a target.
  await clickOn(`//tr[@data-markup-id='c2']/td[2]`);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().selectedMarkupIds[0] === 'c2'`, 120000);
  const clickAnswered = Date.now() - t;
  assert.equal(await state('s.selectedMarkupIds.length'), 1);
  t = Date.now();
  await app.execute(`window.__BREVANTILE_STORE__.getState().addMarkup(${counts('manydoc:0', 1, 500000)}[0])`);
  await eventually(() => readStoredProject(projectsDir, 'many-markups')?.markups?.['manydoc:0']?.length === 100001, 'the added count stored', 180000);
  console.log(`# 100,000 markups: a row click answered ${clickAnswered} ms, one more count stored ${Date.now() - t} ms (load ${os.loadavg()[0].toFixed(1)})`);
});

test('a project file claiming 100,000 pages lists the 6 pages its PDF has', async () => {
  const { app } = session;
  const { state, shot } = ui(app);
  const file = path.join(dir, 'claims.bvx');
  const project = {
    id: 'claims-100k', name: 'Claims', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z',
    pdfs: [{ id: 'claimdoc', name: 'plan.pdf', pageCount: 100000, url: plan, fileSize: 0, path: plan }],
    markups: {}, pageMetadata: {},
  };
  const saved = await app.invoke('save_project_bundle', { path: file, data: JSON.stringify({ version: '1.0', project }) });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  await storeAction(app, '(s, p) => s.openProjectByPath(p)', file);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject?.id === 'claims-100k'`, 30000);
  assert.equal(await state('s.currentProject.pdfs[0].pageCount'), 6);
  await app.waitFor(`return document.querySelectorAll('[id^="page-item-claimdoc:"]').length === 6`);
  assert.ok((await app.execute(`return document.querySelector('[data-pdf-id="claimdoc"]').textContent`)).includes('6 pgs'));
  await shot('store-claimed-pages.png');
});

test('a moved project from Recent Projects names the file that is gone and shows its pages as missing', async () => {
  const { app } = session;
  const { clickOn, shot } = ui(app);
  const moved = path.join(dir, 'moved.bvx');
  const project = {
    id: 'moved-job', name: 'Moved Job', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z',
    pdfs: [{ id: 'movdoc', name: 'plan.pdf', pageCount: 6, url: plan, fileSize: 0, path: plan }],
    markups: {}, pageMetadata: {},
  };
  assert.equal((await app.invoke('save_project_bundle', { path: moved, data: JSON.stringify({ version: '1.0', project }) })).ok, true);
  await storeAction(app, '(s, p) => s.openProjectByPath(p)', moved);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject?.id === 'moved-job'`, 30000);
  const copy = await storeAction(app, '(s) => s.currentProject.pdfs[0].path');
  await eventually(() => readStoredProject(projectsDir, 'moved-job')?.pdfs?.[0]?.path === copy, 'the project stored with its copy');
  // What a restart leaves: the unpacked copy deleted with the temporary folder, the project file moved away.
  rmSync(copy);
  renameSync(moved, path.join(dir, 'elsewhere.bvx'));
  await storeAction(app, '(s) => { s.createProject("Other"); s.setShowWelcomeModal(true); }');
  await app.waitFor(`return [...document.querySelectorAll('.recent-projects button')].some((b) => b.textContent.includes('Moved Job'))`, 20000);
  await clickOn(`//ul[@class='recent-projects']//button[contains(., 'Moved Job')]`);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject?.id === 'moved-job'`, 30000);
  await app.waitFor(`return document.body.textContent.includes('Project file not found')`, 20000);
  const text = await app.execute(`return document.body.textContent`);
  assert.ok(text.includes(moved), 'the notice names where the project file was');
  assert.ok(text.includes('Missing PDF: plan.pdf'));
  assert.ok(await app.execute(`return !!document.querySelector('.missing-pdf-page') && document.querySelector('.missing-pdf-page').textContent.includes('plan.pdf')`));
  assert.ok(await app.execute(`return [...document.querySelectorAll('.notice button')].some((b) => b.textContent === 'Open Project')`));
  await shot('store-moved-project.png');
  // The deleted copy was not updated; the page's overlay hides the picture of the sheet from before and keeps its text inside.
  assert.ok(!text.includes('PDF file updated'), 'a deleted file is told updated');
  const overlay = await app.execute(`const o = document.querySelector('.missing-pdf-page'); const box = document.getElementById('page-canvas').getBoundingClientRect();
    return { background: getComputedStyle(o).backgroundColor, outside: [...o.children].filter((c) => { const r = c.getBoundingClientRect(); return r.left < box.left || r.right > box.right; }).map((c) => c.textContent) };`);
  assert.notEqual(overlay.background, 'rgba(0, 0, 0, 0)', 'the overlay lets the canvas beneath show through');
  assert.deepEqual(overlay.outside, []);
});
