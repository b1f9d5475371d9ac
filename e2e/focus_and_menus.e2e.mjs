// Keyboard focus and small menus in the real window, with real keys and
// pointer presses: the calibration field takes the typed length, the scale
// gate's "Set Scale" opens the scale menu, a choice from a list box leaves
// the keys to the shortcuts, the Columns menu stays put under the pointer,
// and the interface's own typeface is the one drawn. Screenshots go to the
// artefacts folder.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fixView, KEY, openPlanProject, startApp, stopApp, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const DOC = 'e2e-focus';
const PAGE = `${DOC}:0`;
const VIEW = 0.5;

let driverLog = '';
let session;
let app;
let u;
let screen;

const click = (x, y) => [{ type: 'pointerMove', duration: 0, ...screen(x, y) }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
const typed = (text) => [...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
const focused = () => app.execute('const e = document.activeElement; return e ? (e.id || e.tagName) : null;');
const dialogs = () => app.execute(`return [...document.querySelectorAll('[role=dialog]')].map((d) => d.getAttribute('aria-label'))`);
const pageScale = () => u.state(`s.currentProject.pageMetadata[${JSON.stringify(PAGE)}]?.scale ?? null`);

/** Starts calibration from the scale selector, as the user does, and draws the line with two presses. */
async function drawCalibrationLine() {
  await u.clickOn("//button[@id='scale-selector']");
  await u.clickOn("//div[contains(@class,'scale-menu')]//button[normalize-space()='Calibrate Scale']");
  assert.equal(await u.state('s.isCalibrating'), true);
  await u.mouse([...click(200, 300), ...click(740, 300)]);
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Calibrate Scale"]')`);
}

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-focus-'));
  const file = writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 0 RG 4 w 36 36 540 720 re S' }] });
  session = await startApp((text) => { driverLog += text; });
  app = session.app;
  u = ui(app);
  await openPlanProject(app, { doc: DOC, file, pages: 1, name: 'Focus' });
  // no scale yet: calibration and the scale gate start from a bare page
  await app.execute(`window.__BREVANTILE_STORE__.getState().commitProjectChange(null, (p) => ({ ...p, pageMetadata: {} }))`);
  screen = await fixView(app, VIEW);
});

after(() => stopApp(session, 'focus-webdriver.log', driverLog));

test('the calibration field has the focus after the second press: typed digits are the length, not tools', async () => {
  await drawCalibrationLine();
  assert.equal(await focused(), 'calibration-distance');
  await u.keys(...typed('10'));
  assert.equal(await app.execute(`return document.getElementById('calibration-distance').value`), '10');
  assert.deepEqual(await dialogs(), ['Calibrate Scale']);
  await u.shot('focus-calibration.png');
  await u.tap(KEY.ENTER);
  await app.waitFor(`return !document.querySelector('[role=dialog]')`);
  const scale = await pageScale();
  assert.equal(scale.id, 'custom');
  // 540 world units measured as 10 ft
  assert.ok(Math.abs(scale.pixelsPerFoot - 54) < 1e-6, `pixelsPerFoot ${scale.pixelsPerFoot}`);
  assert.equal(await u.state('s.activeTool'), 'select');
  assert.equal(await u.state('s.isCalibrating'), false);
});

test('Escape in the calibration dialog cancels calibration and keeps the scale', async () => {
  const before = await pageScale();
  await drawCalibrationLine();
  await u.keys(...typed('3'));
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !document.querySelector('[role=dialog]')`);
  assert.equal(await u.state('s.isCalibrating'), false);
  assert.deepEqual(await pageScale(), before);
});

test('the scale gate\'s "Set Scale" opens the scale menu, and Escape closes it', async () => {
  await app.execute(`window.__BREVANTILE_STORE__.getState().commitProjectChange(null, (p) => ({ ...p, pageMetadata: {} }))`);
  await u.tap('1');
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Page Scale Required"]')`);
  await u.clickOn("//div[@role='dialog']//button[normalize-space()='Set Scale']");
  await app.waitFor(`return !!document.querySelector('.scale-menu')`);
  assert.deepEqual(await dialogs(), []);
  await u.shot('focus-set-scale.png');
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !document.querySelector('.scale-menu')`);
  await u.clickOn("//button[@id='scale-selector']");
  await u.clickOn(`//div[contains(@class,'scale-menu')]//button[@data-scale-id='arch-1-4']`);
  assert.equal((await pageScale()).id, 'arch-1-4');
});

test('after a unit is chosen from the properties panel\'s list, F fits the page and the unit stays', async () => {
  await u.tap('1');
  assert.equal(await u.state('s.activeTool'), 'area');
  await u.mouse([...click(200, 200), ...click(600, 200), ...click(600, 600), ...click(200, 600)]);
  await u.tap(KEY.ENTER);
  const area = await app.waitFor(`return (window.__BREVANTILE_STORE__.getState().currentProject.markups[${JSON.stringify(PAGE)}] ?? []).find((m) => m.type === 'area')?.id`);
  await app.execute(`window.__BREVANTILE_STORE__.getState().setSelectedMarkupIds([arguments[0]])`, area);
  await app.waitFor(`return !!document.querySelector('.properties-panel select')`);
  const list = "//section[@aria-label='Properties']//div[@class='prop-field'][label[normalize-space()='Unit']]/select";
  await u.clickOn(list);
  const options = await app.execute(`return [...document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.options].map((o) => o.value)`, list);
  const other = options.find((o) => o !== 'ft²' && o !== '');
  await u.clickOn(`${list}/option[@value='${other}']`);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.markups[${JSON.stringify(PAGE)}].find((m) => m.id === ${JSON.stringify(area)}).properties.unit === ${JSON.stringify(other)}`);
  assert.equal(await focused(), 'BODY');
  const before = await app.execute('return window.__BREVANTILE_CANVAS__.viewState()');
  await u.tap('f');
  await app.waitFor(`const v = window.__BREVANTILE_CANVAS__.viewState(); return v.scale !== ${before.scale} || v.x !== ${before.x}`);
  const unit = await u.state(`s.currentProject.markups[${JSON.stringify(PAGE)}].find((m) => m.id === ${JSON.stringify(area)}).properties.unit`);
  assert.equal(unit, other);
});

test('a second tick at the same spot of the Columns menu hits the same box, and Escape closes the menu', async () => {
  await u.clickOn("//button[contains(@class,'columns-button')]");
  const box = await app.execute(`const b = document.querySelectorAll('.columns-menu label input')[1].getBoundingClientRect(); return { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) };`);
  const header = () => app.execute(`return document.querySelectorAll('.columns-menu label')[1].textContent`);
  const shown = (name) => app.execute(`return [...document.querySelectorAll('#markup-table thead th')].some((th) => th.textContent.startsWith(arguments[0]))`, name);
  const name = await header();
  const press = [{ type: 'pointerMove', duration: 0, x: box.x, y: box.y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  const initially = await shown(name);
  await u.mouse(press);
  assert.equal(await shown(name), !initially, `${name} switched by the first tick`);
  await u.mouse(press);
  assert.equal(await shown(name), initially, `${name} switched back by the second tick at the same spot`);
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !document.querySelector('.columns-menu')`);
});

test('the sub-items editor\'s Delete button is readable on its own ground', async () => {
  await u.clickOn("//section[@aria-label='Properties']//button[@role='tab'][.='BOM']");
  await u.clickOn("//section[@aria-label='Properties']//button[normalize-space()='Add']");
  const colours = await app.waitFor(`const b = [...document.querySelectorAll('.properties-panel button.destructive')].find((e) => e.textContent.trim() === 'Delete');
    if (!b) return null; const s = getComputedStyle(b); return { color: s.color, background: s.backgroundColor };`);
  assert.notEqual(colours.color, colours.background);
  await u.shot('focus-sub-item.png');
});

test('the interface is drawn in the bundled Geist typefaces', async () => {
  const loaded = await app.executeAsync(`const done = arguments[arguments.length - 1];
    document.fonts.ready.then(async () => {
      await document.fonts.load('13px "Geist Variable"');
      await document.fonts.load('12px "Geist Mono Variable"');
      done([...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')));
    });`);
  assert.ok(loaded.includes('Geist Variable'), `loaded faces: ${loaded}`);
  assert.ok(loaded.includes('Geist Mono Variable'), `loaded faces: ${loaded}`);
  assert.match(await app.execute('return getComputedStyle(document.body).fontFamily'), /^"?Geist Variable"?,/);
  await u.shot('focus-fonts.png');
});
