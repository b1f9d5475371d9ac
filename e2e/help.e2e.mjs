// The help guide in the real window: it opens by itself on "Quick Start" once
// a project is current, keeps "Don't show this again", and the title bar
// button still opens it.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Driver, Session } from './webdriver.mjs';

const binary = process.env.BREVANTILE_BINARY;
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
let driverLog = '';
let driver;
let app;

const guideShows = () => app.execute(`return !!document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
const shownTab = () => app.execute(`return document.querySelector('[role=dialog][aria-label="Help Guide"] [role=tabpanel]')?.getAttribute('aria-label') ?? null`);
async function clickOn(xpath) {
  const found = await app.cmd('POST', '/element', { using: 'xpath', value: xpath });
  await app.cmd('POST', `/element/${Object.values(found)[0]}/click`, {});
}
const tapEscape = () => app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }] });

before(async () => {
  driver = await Driver.start(process.env, (t) => { driverLog += t; });
  app = await Session.create(driver, binary, ['--automation'], { helpGuideAtStart: true });
  await app.setHelpGuideAtStart(true);
});

after(async () => {
  await app?.setHelpGuideAtStart(false).catch(() => {});
  await app?.close();
  await driver?.stop();
  writeFileSync(path.join(artifacts, 'help-webdriver.log'), driverLog);
});

test('the guide opens once a project is current, on Quick Start, and keeps "Don\'t show this again"', async () => {
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState(); s.createProject('Help'); s.setShowWelcomeModal(false);`);
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
  assert.equal(await shownTab(), 'Quick Start');
  writeFileSync(path.join(artifacts, 'help-guide.png'), Buffer.from(await app.screenshot(), 'base64'));
  await clickOn("//button[@role='tab'][normalize-space()='Shortcuts & Commands']");
  const keys = await app.execute(`return document.querySelector('.help-shortcuts')?.textContent ?? ''`);
  assert.match(keys, /Select/);
  writeFileSync(path.join(artifacts, 'help-shortcuts.png'), Buffer.from(await app.screenshot(), 'base64'));
  await clickOn("//footer[contains(@class,'help-footer')]//input[@type='checkbox']");
  assert.equal(await app.execute('return window.__BREVANTILE_STORE__.getState().preferences.showHelpGuideOnStartup'), false);
  await tapEscape();
  await app.waitFor(`return !document.querySelector('[role=dialog][aria-label="Help Guide"]')`);

  // another project later: no guide by itself, but the button opens it, on Quick Start again
  await app.execute(`window.__BREVANTILE_STORE__.setState({ currentProject: null }); const s = window.__BREVANTILE_STORE__.getState(); s.createProject('Again'); s.setShowWelcomeModal(false);`);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await guideShows(), false);
  await clickOn("//button[@title='Help Guide']");
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Help Guide"]')`);
  assert.equal(await shownTab(), 'Quick Start');
  await clickOn("//div[contains(@class,'help-guide')]//button[@title='Close']");
  assert.equal(await guideShows(), false);
});
