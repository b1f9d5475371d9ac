// The help guide in the real window: it opens by itself on "Quick Start" once
// a project is current, keeps "Don't show this again", and the title bar
// button still opens it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { KEY, startApp, stopApp, ui } from './app_ui.mjs';
import { answerDialog, dialogShows } from './file_dialogs.mjs';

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
