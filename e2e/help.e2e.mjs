// The help guide in the real window: it opens by itself on "Quick Start" once
// a project is current, keeps "Don't show this again", and the title bar
// button still opens it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { KEY, openPlanProject, startApp, stopApp, ui } from './app_ui.mjs';
import { answerDialog, dialogShows } from './file_dialogs.mjs';
import { writePdf } from './pdf_fixtures.mjs';

let driverLog = '';
let session;
let app;
let u;

const guideShows = () => app.execute(`return !!document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
const shownTab = () => app.execute(`return document.querySelector('[role=dialog][aria-label="Help Guide"] [role=tabpanel]')?.getAttribute('aria-label') ?? null`);

before(async () => {
  session = await startApp((t) => { driverLog += t; }, { helpGuideAtStart: true });
  app = session.app;
  u = ui(app);
  await app.setHelpGuideAtStart(true);
});

after(async () => {
  try {
    // the suites after this one share the profile
    await app?.setHelpGuideAtStart(false);
  } finally {
    await stopApp(session, 'help-webdriver.log', driverLog);
  }
});

test('the guide opens once a project is current, on Quick Start, and keeps "Don\'t show this again"', async () => {
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState(); s.createProject('Help'); s.setShowWelcomeModal(false);`);
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
  assert.equal(await shownTab(), 'Quick Start');
  await u.shot('help-guide.png');
  await u.clickOn("//button[@role='tab'][normalize-space()='Shortcuts & Commands']");
  const keys = await app.execute(`return document.querySelector('.help-shortcuts')?.textContent ?? ''`);
  assert.match(keys, /Select/);
  await u.shot('help-shortcuts.png');
  await u.clickOn("//footer[contains(@class,'help-footer')]//input[@type='checkbox']");
  assert.equal(await app.execute('return window.__BREVANTILE_STORE__.getState().preferences.showHelpGuideOnStartup'), false);
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !document.querySelector('[role=dialog][aria-label="Help Guide"]')`);

  // another project later: no guide by itself, but the button opens it, on Quick Start again
  await app.execute(`window.__BREVANTILE_STORE__.setState({ currentProject: null }); const s = window.__BREVANTILE_STORE__.getState(); s.createProject('Again'); s.setShowWelcomeModal(false);`);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await guideShows(), false);
  await u.clickOn("//button[@title='Help Guide']");
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
  assert.equal(await shownTab(), 'Quick Start');
  await u.clickOn("//div[contains(@class,'help-guide')]//button[@title='Close']");
  assert.equal(await guideShows(), false);
});

test('a project made with the wizard gets the guide only once its Save dialog has answered', async () => {
  await app.execute(`window.__BREVANTILE_STORE__.setState({ currentProject: null }); window.__BREVANTILE_STORE__.getState().setShowHelpGuideOnStartup(true);`);
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Welcome"]')`);
  await u.clickOn("//div[@aria-label='Welcome']//button[normalize-space()='New Project']");
  await u.typeText("//input[@aria-label='Project name']", 'Wizard Job');
  await u.clickOn("//div[@role='dialog']//button[normalize-space()='Next']");
  await u.clickOn("//div[@role='dialog']//button[normalize-space()='Skip & Create']");
  for (let i = 0; i < 100 && !dialogShows('Save'); i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(dialogShows('Save'), true, 'the Save dialog is up');
  // the project is current while the dialog asks for its file, and the guide waits
  assert.equal(await app.execute('return window.__BREVANTILE_STORE__.getState().currentProject?.name ?? null'), 'Wizard Job');
  assert.equal(await guideShows(), false);
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-help-'));
  await answerDialog('Save', path.join(dir, 'wizard.bvx'));
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('[role=dialog]')].map((d) => d.getAttribute('aria-label'))`), ['Help Guide']);
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
});

test('the guide\'s tabs carry their texts and the shortcut table\'s 26 rows, whose keys X and Ctrl+N do what the rows say', async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-help-keys-'));
  const file = writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 0 RG 4 w 36 36 540 720 re S' }] });
  await app.execute('window.__BREVANTILE_STORE__.getState().setShowHelpGuideOnStartup(false)');
  await openPlanProject(app, { doc: 'e2e-help', file, pages: 1, name: 'Help Keys' });
  await u.clickOn("//button[@title='Help Guide']");
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
  const body = () => app.execute(`return document.querySelector('[role=dialog][aria-label="Help Guide"] [role=tabpanel]').textContent`);
  assert.ok((await body()).includes('Start a new project (Ctrl+N)'));
  await u.clickOn("//button[@role='tab'][normalize-space()='Tools']");
  assert.ok((await body()).includes('Smart Box — Click once, then Shift-click to create a perfect rectangle'), await body());
  assert.ok((await body()).includes('Cutouts — Press X while an area is selected to subtract a hole'));
  await u.clickOn("//button[@role='tab'][normalize-space()='Shortcuts & Commands']");
  const rows = await app.execute(`return [...document.querySelectorAll('.help-shortcuts tr')].map((tr) => [...tr.querySelectorAll('kbd')].map((k) => k.textContent).join(' ') + ' = ' + tr.lastElementChild.textContent)`);
  assert.equal(rows.length, 26);
  for (const row of ['V Esc = Select Tool', 'X = Cutout Mode (Area)', '⌫ Del = Delete Selection', 'Ctrl+⇧+Z ⌘⇧Z = Redo', 'W A S D = Pan Canvas', 'Ctrl+N ⌘N = New Project'])
    assert.ok(rows.includes(row), `${row} in ${rows.join(' | ')}`);
  await u.shot('help-shortcut-table.png');
  await u.clickOn("//button[@role='tab'][normalize-space()='Advanced']");
  assert.ok((await body()).includes('Hover over a page or file to reveal the Trash icon.'));
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !document.querySelector('[role=dialog][aria-label="Help Guide"]')`);

  // the page list's hover buttons are the trash can and the refresh icon the guide names
  // an earlier suite may have left the list in its thumbnail view, which has no such buttons
  await app.execute("window.__BREVANTILE_STORE__.getState().setPageViewMode('list')");
  // the Pages button closes the list when it is already shown
  const listShown = `return !!document.querySelector('.document-header[data-pdf-id="e2e-help"] .hover-buttons svg')`;
  if (!(await app.execute(listShown))) await u.clickOn("//button[@title='Pages']");
  await app.waitFor(listShown);
  const icons = await app.execute(`return [...document.querySelectorAll('[data-pdf-id="e2e-help"] .hover-buttons button svg, .page-row .hover-buttons svg')].map((s) => s.getAttribute('class'))`);
  assert.ok(icons.some((c) => /refresh-cw/.test(c)) && icons.some((c) => /trash-2/.test(c)), `icons ${icons}`);

  // X with the area selected starts its cut-out
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.addMarkup({ id: 'help-room', type: 'area', pageId: 'e2e-help:0', paths: [[{ x: 300, y: 300 }, { x: 900, y: 300 }, { x: 900, y: 900 }, { x: 300, y: 900 }]], properties: { value: 360000, unit: 'ft²' } });
    s.setSelectedMarkupIds(['help-room']);`);
  await u.tap('x');
  await app.waitFor(`return document.body.textContent.includes('CUTOUT MODE - Draw polygon to remove area.')`);
  assert.equal(await u.state('s.cutoutParentId'), 'help-room');
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().isCuttingOut === false`);

  // Ctrl+N opens the new-project wizard
  await u.chord(KEY.CTRL, 'n');
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Create New Project"]')`);
  await u.shot('help-ctrl-n.png');
});
