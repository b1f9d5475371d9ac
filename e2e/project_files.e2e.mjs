// Project files against the local store in the real window, by the welcome
// screen's buttons and real keys: a project reopened from the recent list
// saves with Ctrl+S to the file it came from, and a file opened over later
// work on this machine asks first, naming both dates, and loses nothing
// whichever way the user answers.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { answerDialog, dialogShows } from './file_dialogs.mjs';
import { KEY, startApp, stopApp, storeAction as actionIn, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

let driverLog = '';
let session;
let app;
let u;
let dir;
let file;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const storeAction = (body, ...args) => actionIn(app, body, ...args);

const count = (id) => `{ id: ${JSON.stringify(id)}, type: 'count', pageId: '', paths: [[{ x: 10, y: 20 }]], properties: { count: 1 } }`;
const addCount = (id) => app.execute(`window.__BREVANTILE_STORE__.getState().addMarkup(${count(id)})`);
const markupIds = () => u.state(`(s.currentProject?.markups?.default ?? []).map((m) => m.id)`);
/** The markup ids the project file holds: the saved archive is a ZIP of stored entries, so its JSON reads as text. */
const idsInFile = () => [...readFileSync(file, 'latin1').matchAll(/"id": "(e2e-[a-z-]+)"/g)].map((m) => m[1]);

async function listed(name) {
  for (let i = 0; i < 100; i++) {
    await storeAction('(s) => s.refreshProjects()');
    const found = await u.state(`s.projects.find((p) => p.name === ${JSON.stringify(name)}) ?? null`);
    if (found) return found;
    await sleep(100);
  }
  return null;
}

async function toWelcomeScreen() {
  await u.clickOn("//header[@class='titlebar']//button[@aria-label='Projects']");
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Welcome"]')`);
  await storeAction('(s) => s.refreshProjects()');
}

async function openFileFromWelcome() {
  await toWelcomeScreen();
  await u.clickOn("//div[@aria-label='Welcome']//button[normalize-space()='Open Project']");
  for (let i = 0; i < 100 && !dialogShows('Open'); i++) await sleep(100);
  await answerDialog('Open', file);
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-files-'));
  file = path.join(dir, 'tower.bvx');
  session = await startApp((text) => { driverLog += text; });
  app = session.app;
  u = ui(app);
  const plan = writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 0 RG 4 w 36 36 540 720 re S' }] });
  await storeAction(`(s, plan) => { s.createProject('Tower'); s.setShowWelcomeModal(false); return s.uploadPdfs([{ path: plan, name: 'plan.pdf' }]); }`, plan);
  await addCount('e2e-saved');
  await app.execute('window.__BREVANTILE_STORE__.setState({ projectFilePath: arguments[0] })', file);
  assert.equal(await storeAction('(s) => s.saveProjectToFile()'), true);
  assert.deepEqual(idsInFile(), ['e2e-saved']);
});

after(() => stopApp(session, 'project-files-webdriver.log', driverLog));

test('a project reopened from the recent list saves with Ctrl+S to the file it came from', async () => {
  await storeAction(`(s) => { s.createProject('Elsewhere'); s.setShowWelcomeModal(false); }`);
  await toWelcomeScreen();
  assert.ok(await listed('Tower'));
  await u.clickOn("//ul[@class='recent-projects']//button[span[@class='recent-name' and .='Tower']]");
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject?.name === 'Tower' && !document.querySelector('[aria-label="Welcome"]')`, 20000);
  assert.equal(await u.state('s.projectFilePath'), file);
  await addCount('e2e-after-reopen');
  const before = statSync(file).mtimeMs;
  await u.chord(KEY.CTRL, 's');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().isSaving === false`);
  for (let i = 0; i < 50 && statSync(file).mtimeMs === before; i++) await sleep(100);
  assert.equal(dialogShows('Save'), false, 'no file dialog asked for a name');
  assert.deepEqual(idsInFile(), ['e2e-saved', 'e2e-after-reopen']);
});

test('opening the file over later work asks, naming both dates; opening it keeps the later work as its own project', async () => {
  await addCount('e2e-later');
  await openFileFromWelcome();
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Newer Changes on This Computer"]')`, 20000);
  const text = await app.execute(`return document.querySelector('[role=dialog][aria-label="Newer Changes on This Computer"]').textContent`);
  const { fileSavedAt, localSavedAt } = await u.state('s.projectFileChoice');
  const shown = (stamp) => new Date(stamp).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  assert.ok(text.includes(shown(fileSavedAt)) && text.includes(shown(localSavedAt)), text);
  assert.ok(text.includes('Tower (unsaved changes)'), text);
  // nothing is replaced while the question is open
  assert.deepEqual(await markupIds(), ['e2e-saved', 'e2e-after-reopen', 'e2e-later']);
  await u.shot('project-files-choice.png');

  await u.clickOn("//div[@role='dialog']//button[normalize-space()='Open the File']");
  await app.waitFor(`return !window.__BREVANTILE_STORE__.getState().projectFileChoice && !window.__BREVANTILE_STORE__.getState().isLoadingProject`, 20000);
  assert.deepEqual(await markupIds(), ['e2e-saved', 'e2e-after-reopen']);
  // listed once the local store has written it, a second after the change
  const copy = await listed('Tower (unsaved changes)');
  assert.ok(copy, 'the later work is listed as a project of its own');
  await storeAction('(s, id) => s.loadProject(id)', copy.id);
  assert.deepEqual(await markupIds(), ['e2e-saved', 'e2e-after-reopen', 'e2e-later']);
});

test('keeping the newer changes goes on with them, tied to the file', async () => {
  await storeAction(`async (s) => { await s.loadProject(s.projects.find((p) => p.name === 'Tower').id); }`);
  await addCount('e2e-kept');
  await openFileFromWelcome();
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Newer Changes on This Computer"]')`, 20000);
  await u.clickOn("//div[@role='dialog']//button[normalize-space()='Keep Newer Changes']");
  await app.waitFor(`return !window.__BREVANTILE_STORE__.getState().projectFileChoice`);
  assert.deepEqual(await markupIds(), ['e2e-saved', 'e2e-after-reopen', 'e2e-kept']);
  assert.equal(await u.state('s.projectFilePath'), file);
  // no second copy: the one kept before is the only one
  await sleep(1500);
  await storeAction('(s) => s.refreshProjects()');
  assert.deepEqual(await u.state(`s.projects.map((p) => p.name).filter((n) => n === 'Tower' || n.startsWith('Tower (')).sort()`), ['Tower', 'Tower (unsaved changes)']);
});
