// Menus stay inside the 1280 x 800 window in every layout and scroll there,
// so every entry can be seen and pressed: the scale menu with the bottom
// panel raised to its highest and with it collapsed, and the page's context
// menu opened next to the window's bottom edge. Presses are real pointer
// input at the entries' places; screenshots go to the artefacts folder.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { KEY, openPlanProject, rightClickAt, startApp, stopApp, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const DOC = 'e2e-menus';
const PAGE = `${DOC}:0`;

let driverLog = '';
let session;
let app;
let u;

const press = (x, y) => [{ type: 'pointerMove', duration: 0, x: Math.round(x), y: Math.round(y) }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
const windowSize = () => app.execute('return { width: window.innerWidth, height: window.innerHeight }');
const box = (selector) => app.execute(`const e = document.querySelector(arguments[0]); if (!e) return null; const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };`, selector);

/** Whether all of `inner` lies within `outer`. */
const inside = (inner, outer) => inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;

/**
 * Scrolls the open menu to each of its entries in turn, as the wheel does,
 * and answers the entries that were then not wholly visible inside both the
 * menu and the window, with their total.
 */
async function unreachable(menuSelector) {
  return app.execute(`const menu = document.querySelector(arguments[0]);
    const entries = [...menu.querySelectorAll('button')];
    const win = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    const within = (a, b) => a.left >= b.left - 0.5 && a.top >= b.top - 0.5 && a.right <= b.right + 0.5 && a.bottom <= b.bottom + 0.5;
    const hidden = [];
    for (const entry of entries) {
      entry.scrollIntoView({ block: 'nearest' });
      const m = menu.getBoundingClientRect();
      const r = entry.getBoundingClientRect();
      if (!within(r, win) || !within(r, { left: m.left, top: m.top, right: m.right, bottom: m.bottom })) hidden.push(entry.textContent);
    }
    menu.scrollTop = 0;
    return { hidden, total: entries.length };`, menuSelector);
}

/** Scrolls the menu to the entry and presses it with the pointer at its middle. */
async function pressEntry(xpath) {
  const at = await app.execute(`const e = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;
    e.scrollIntoView({ block: 'nearest' }); const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, hit: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === e };`, xpath);
  assert.ok(at.hit, `${xpath} is the element at its own middle`);
  await u.mouse(press(at.x, at.y));
}

async function openScaleMenu() {
  await u.clickOn("//button[@id='scale-selector']");
  await app.waitFor(`return !!document.querySelector('.scale-menu')`);
}

/** Drags the bottom panel's edge with the pointer to `y`. */
async function dragPanelEdge(y) {
  const edge = await box('#bottom-panel .resize-handle-y');
  const x = Math.round((edge.left + edge.right) / 2);
  await u.mouse([
    { type: 'pointerMove', duration: 0, x, y: Math.round((edge.top + edge.bottom) / 2) },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', duration: 100, x, y },
    { type: 'pointerUp', button: 0 },
  ]);
}

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-menus-'));
  const file = writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 0 RG 4 w 36 36 540 720 re S' }] });
  session = await startApp((text) => { driverLog += text; });
  app = session.app;
  u = ui(app);
  await openPlanProject(app, { doc: DOC, file, pages: 1, name: 'Menus' });
});

after(() => stopApp(session, 'menus-webdriver.log', driverLog));

test('with the bottom panel at its highest, the scale menu lies inside the window and every entry can be reached and pressed', async () => {
  assert.deepEqual(await windowSize(), { width: 1280, height: 800 });
  await dragPanelEdge(0);
  const panel = await box('#bottom-panel');
  assert.ok(panel.top <= 330, `the panel rose to ${panel.top}`);
  await openScaleMenu();
  const win = { left: 0, top: 0, right: 1280, bottom: 800 };
  const menu = await box('.scale-menu');
  assert.ok(inside(menu, win), `the menu ${JSON.stringify(menu)} lies inside the window`);
  await u.shot('menus-scale-raised.png');
  const { hidden, total } = await unreachable('.scale-menu');
  assert.equal(total, 33, 'Calibrate Scale and the 32 presets');
  assert.deepEqual(hidden, []);

  await pressEntry("//div[contains(@class,'scale-menu')]//button[@data-scale-id='metric-1-1000']");
  assert.equal(await u.state(`s.currentProject.pageMetadata[${JSON.stringify(PAGE)}].scale.id`), 'metric-1-1000');
  await app.waitFor(`return !document.querySelector('.scale-menu')`);
  await openScaleMenu();
  await pressEntry("//div[contains(@class,'scale-menu')]//button[@data-scale-id='arch-1-64']");
  assert.equal(await u.state(`s.currentProject.pageMetadata[${JSON.stringify(PAGE)}].scale.id`), 'arch-1-64');
  await openScaleMenu();
  await pressEntry("//div[contains(@class,'scale-menu')]//button[normalize-space()='Calibrate Scale']");
  assert.equal(await u.state('s.isCalibrating'), true);
  await u.tap(KEY.ESCAPE);
  await app.execute('window.__BREVANTILE_STORE__.getState().setIsCalibrating(false)');
});

test('with the bottom panel collapsed, the scale menu opens up from the window\'s bottom and keeps inside it', async () => {
  await u.clickOn("//button[@title='Collapse Panel']");
  await openScaleMenu();
  const menu = await box('.scale-menu');
  const button = await box('#scale-selector');
  assert.ok(menu.bottom <= button.top + 0.5, `the menu ${JSON.stringify(menu)} above its button ${JSON.stringify(button)}`);
  assert.ok(inside(menu, { left: 0, top: 0, right: 1280, bottom: 800 }), `the menu ${JSON.stringify(menu)} lies inside the window`);
  assert.deepEqual((await unreachable('.scale-menu')).hidden, []);
  await u.shot('menus-scale-collapsed.png');
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !document.querySelector('.scale-menu')`);
});

test('the page\'s context menu opened by the window\'s bottom right corner stays inside the window', async () => {
  const panel = await box('#bottom-panel');
  assert.ok(panel.top > 700, 'the panel is still collapsed');
  const at = { x: 1270, y: Math.round(panel.top - 6) };
  // an area under that spot, which the menu offers to cut out of
  await app.execute(`const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect(); const v = c.viewState();
    const w = { x: (arguments[0].x - r.left - v.x) / v.scale, y: (arguments[0].y - r.top - v.y) / v.scale };
    const d = 40 / v.scale;
    window.__BREVANTILE_STORE__.getState().addMarkup({ id: 'corner-room', type: 'area', pageId: arguments[1],
      paths: [[{ x: w.x - d, y: w.y - d }, { x: w.x + d, y: w.y - d }, { x: w.x + d, y: w.y + d }, { x: w.x - d, y: w.y + d }]], properties: { value: 4 * d * d, unit: 'ft²' } });`, at, PAGE);
  rightClickAt(at);
  await app.waitFor(`return !!document.querySelector('.context-menu')`);
  const menu = await box('.context-menu');
  assert.ok(inside(menu, { left: 0, top: 0, right: 1280, bottom: 800 }), `the menu ${JSON.stringify(menu)} lies inside the window`);
  assert.deepEqual((await unreachable('.context-menu')).hidden, []);
  await u.shot('menus-context.png');
  await u.tap(KEY.ESCAPE);
  await app.waitFor(`return !document.querySelector('.context-menu')`);
});
