// The help guide in the real window: it opens by itself on "Quick Start" once
// a project is current, keeps "Don't show this again", and the title bar
// button still opens it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { KEY, startApp, stopApp, ui } from './app_ui.mjs';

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
  // the suites after this one share the profile
  await app?.setHelpGuideAtStart(false);
  await stopApp(session, 'help-webdriver.log', driverLog);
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
