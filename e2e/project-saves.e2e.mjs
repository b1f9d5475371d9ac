// Saving in the real window when a document's source PDF is deleted while
// the project is open: the save keeps the PDF, and the project opens again
// with every page.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { KEY, startApp, stopApp, storeAction as actionIn, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;

let driverLog = '';
let session;
let app;
let dir;

const storeAction = (body, ...args) => actionIn(app, body, ...args);

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-saves-'));
  const pages = [1, 2, 3, 4].map((n) => ({ width: 612, height: 792, content: `BT /F1 24 Tf 72 700 Td (Sheet ${n}) Tj ET` }));
  writePdf(path.join(dir, 'plan.pdf'), { pages });
  session = await startApp((text) => { driverLog += text; });
  ({ app } = session);
});

after(async () => {
  await stopApp(session, 'project-saves-webdriver.log', driverLog);
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a source PDF deleted while the project is open is kept by the next save and its pages open again', async () => {
  const plan = path.join(dir, 'plan.pdf');
  const file = path.join(dir, 'job.bvx');
  await storeAction(`(s, plan) => { s.createProject('Deleted source'); s.setShowWelcomeModal(false);
    return s.uploadPdfs([{ path: plan, name: 'plan.pdf' }]); }`, plan);
  assert.equal(await storeAction('(s) => s.currentProject.pdfs.length'), 1);
  await app.execute('window.__BREVANTILE_STORE__.setState({ projectFilePath: arguments[0] })', file);
  assert.equal(await storeAction('(s) => s.saveProjectToFile()'), true);
  const planSize = statSync(plan).size;

  unlinkSync(plan);
  assert.equal(await storeAction('(s) => s.saveProjectToFile()'), true);
  // The archive still carries the PDF, not only project.json.
  assert.ok(statSync(file).size > planSize, `saved ${statSync(file).size} bytes for a PDF of ${planSize}`);

  await storeAction(`(s) => s.createProject('Elsewhere')`);
  await storeAction('(s, file) => s.openProjectByPath(file)', file);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject?.name === 'Deleted source'`, 20000);
  const pdf = await storeAction('(s) => s.currentProject.pdfs[0]');
  assert.equal(pdf.pageCount, 4);
  assert.notEqual(pdf.path, plan);

  // Each page answers from the reopened copy once the document is open again.
  await app.waitFor(`return window.__BREVANTILE_IPC__.post('get_page_dimensions', { id: ${JSON.stringify(pdf.id)}, pageIdx: 3 })
    .then((a) => a.ok, () => false)`, 20000);
  for (let page = 0; page < 4; page++) {
    const answer = await app.invoke('get_page_dimensions', { id: pdf.id, pageIdx: page });
    assert.equal(answer.ok, true, JSON.stringify(answer));
  }
  const image = await app.invoke('get_page_image_bytes', { id: pdf.id, pageNumber: 3, zoom: 0.25 });
  assert.deepEqual(image.value?.slice(0, 4), [137, 80, 78, 71], 'a PNG of the last page');
  await storeAction(`(s, id) => s.setCurrentPageId(id + ':3')`, pdf.id);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0', 20000);
  await app.execute('const c = window.__BREVANTILE_CANVAS__; c.setView({ x: 20, y: 20, scale: 0.5 }); c.cullVisibleMarkups();');
  await new Promise((r) => setTimeout(r, 500));  // for the picture only: the page's image is drawn
  writeFileSync(path.join(artifacts, 'project-saves-reopened.png'), Buffer.from(await app.screenshot(), 'base64'));
});

test('Ctrl+S on a project whose PDF is gone with no copy at hand saves it and names the document left out', async () => {
  const gone = path.join(dir, 'gone.pdf');
  const file = path.join(dir, 'left-out.bvx');
  await storeAction(`(s) => { s.createProject('Left out'); s.setShowWelcomeModal(false); }`);
  // A document the core never opened, whose file is gone: nothing holds its bytes.
  await app.execute(`const store = window.__BREVANTILE_STORE__; const p = store.getState().currentProject;
    store.setState({ projectFilePath: arguments[1], currentProject: { ...p, pdfs: [{ id: 'gone-doc', name: 'Level 2.pdf',
      pageCount: 1, url: '', fileSize: 0, path: arguments[0] }] } });`, gone, file);
  const u = ui(app);
  await u.chord(KEY.CTRL, 's');
  const warning = `Saved without the PDF of "Level 2.pdf": it is gone from ${gone}`;
  await app.waitFor(`return [...document.querySelectorAll('.notice-warning .notice-title')]
    .some((n) => n.textContent === ${JSON.stringify(warning)})`, 20000);
  assert.ok(statSync(file).size > 0);
  assert.equal(await u.state('s.projectFilePath'), file);
  await u.shot('project-saves-left-out.png');
});
