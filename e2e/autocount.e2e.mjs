// The automatic count in the real window: started from the properties panel,
// a symbol framed with the mouse, the candidates reviewed with the slider and
// applied as one count, then undone.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { writePdf } from './pdf_fixtures.mjs';
import { Driver, Session } from './webdriver.mjs';

const binary = process.env.BREVANTILE_BINARY;
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const DOC = 'e2e-autocount';
const PAGE = `${DOC}:0`;
const SCALE = { id: 'arch-1-4', name: '1/4" = 1\'0"', category: 'architectural', pixelsPerFoot: 54, displayUnit: 'ft' };
const VIEW = 0.5;
const K = 0.5523;

let driverLog = '';
let driver;
let app;
let origin;

/** A receptacle symbol (a circle with a cross) of radius r centred at (x, y), in PDF points. */
function symbol(x, y, r = 9) {
  const c = K * r;
  return [
    `${x + r} ${y} m`,
    `${x + r} ${y + c} ${x + c} ${y + r} ${x} ${y + r} c`,
    `${x - c} ${y + r} ${x - r} ${y + c} ${x - r} ${y} c`,
    `${x - r} ${y - c} ${x - c} ${y - r} ${x} ${y - r} c`,
    `${x + c} ${y - r} ${x + r} ${y - c} ${x + r} ${y} c S`,
    `${x - r} ${y} m ${x + r} ${y} l ${x} ${y - r} m ${x} ${y + r} l S`,
  ].join('\n');
}

/** Twelve symbols on a grid, walls and a few squares that are not symbols. */
function plan() {
  const parts = ['0 0 0 RG 1.2 w'];
  for (let row = 0; row < 3; row++) for (let col = 0; col < 4; col++) parts.push(symbol(120 + col * 110, 620 - row * 150));
  parts.push('3 w 40 40 532 712 re S 1.2 w');
  for (const [x, y] of [[160, 180], [300, 200], [440, 160]]) parts.push(`${x - 9} ${y - 9} 18 18 re S`);
  return parts.join('\n');
}

const state = (expression) => app.execute(`const s = window.__BREVANTILE_STORE__.getState(); return ${expression};`);
async function shot(name) {
  writeFileSync(path.join(artifacts, name), Buffer.from(await app.screenshot(), 'base64'));
}
async function element(xpath) {
  const found = await app.cmd('POST', '/element', { using: 'xpath', value: xpath });
  return Object.values(found)[0];
}
const clickOn = async (xpath) => app.cmd('POST', `/element/${await element(xpath)}/click`, {});
const keys = (...actions) => app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
const tap = (value) => keys({ type: 'keyDown', value }, { type: 'keyUp', value });
const CTRL = '\uE009';
const screen = (x, y) => ({ x: Math.round(origin.x + x * VIEW), y: Math.round(origin.y + y * VIEW) });
const mouse = (actions) => app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
const counters = () => app.execute(`return [...document.querySelectorAll('.autocount-counters span')].map((s) => s.textContent)`);

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-autocount-'));
  writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: plan() }] });
  driver = await Driver.start(process.env, (t) => { driverLog += t; });
  app = await Session.create(driver, binary, ['--automation']);
  await app.waitFor('return document.readyState === "complete" && !!window.__BREVANTILE_STORE__ && !!window.__BREVANTILE_IPC__');
  assert.deepEqual(await app.invoke('open_file', { id: DOC, path: path.join(dir, 'plan.pdf') }), { ok: true, value: 1 });
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject('Counts', [{ id: '${DOC}', name: 'plan.pdf', pageCount: 1, url: '', fileSize: 0, path: arguments[0] }]);
    s.setShowWelcomeModal(false);
    s.setCurrentPageId('${PAGE}');
    s.setPageScale('${PAGE}', arguments[1]);`, path.join(dir, 'plan.pdf'), SCALE);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0', 20000);
});

after(async () => {
  await app?.close();
  await driver?.stop();
  writeFileSync(path.join(artifacts, 'autocount-webdriver.log'), driverLog);
});

test('Auto, a framed symbol, the slider, Apply as one count, and Undo', async () => {
  await tap('4');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().sidebarView === 'properties'`);
  await clickOn("//div[contains(@class,'properties-actions')]//button[@title='Auto']");
  await app.waitFor(`return document.body.textContent.includes('Select Auto Count Sample')`);
  origin = await app.execute(
    `const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
     const o = { x: Math.ceil(r.left), y: Math.ceil(r.top) };
     c.setView({ x: o.x - r.left, y: o.y - r.top, scale: ${VIEW} }); return o;`,
  );
  // the first symbol: centre (120, 620) pt from the bottom left, so world (360, 516), radius 27
  await mouse([
    { type: 'pointerMove', duration: 0, ...screen(326, 482) },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', duration: 150, ...screen(394, 550) },
    { type: 'pointerUp', button: 0 },
  ]);
  await app.waitFor(`return /Found \\d+ candidates?/.test(document.querySelector('.autocount-status')?.textContent ?? '')`, 60000);
  const message = await app.execute(`return document.querySelector('.autocount-status').textContent.trim()`);
  const accepted = await state(`s.autoCountCandidates.filter((c) => c.status === 'accepted').length`);
  console.log(`automatic count: ${message}, ${accepted} accepted at the default threshold`);
  assert.ok(accepted >= 12, `the twelve symbols are accepted (${message})`);
  await app.waitFor(`return window.__BREVANTILE_CANVAS__ && document.querySelectorAll('.autocount-row').length > 0`);
  await shot('autocount-review.png');

  // the slider, with the keys: 5 steps up
  const before = await counters();
  await clickOn("//input[@aria-label='Threshold']");
  const start = await state('s.autoCountThreshold');
  for (let i = 0; i < 5; i++) await tap('\uE014');
  const moved = await state('s.autoCountThreshold');
  assert.ok(moved > start, `the threshold moved from ${start} to ${moved}`);
  console.log(`automatic count: counters ${before.join(', ')} at ${start}; ${(await counters()).join(', ')} at ${moved}`);

  const applyLabel = await app.execute(`return [...document.querySelectorAll('.autocount-footer button')].map((b) => b.textContent).find((t) => t.startsWith('Apply'))`);
  const points = Number(/Apply (\d+) Counts/.exec(applyLabel)[1]);
  assert.ok(points > 0);
  await clickOn(`//button[normalize-space()='${applyLabel}']`);
  await app.waitFor(`return !window.__BREVANTILE_STORE__.getState().isAutoCountActive`);
  const counts = await state(`(s.currentProject.markups['${PAGE}'] ?? []).filter((m) => m.type === 'count').map((m) => m.paths.flat().length)`);
  assert.deepEqual(counts, [points]);
  await app.waitFor(`return document.body.textContent.includes('Recorded ${points} count')`);

  await keys({ type: 'keyDown', value: CTRL }, { type: 'keyDown', value: 'z' }, { type: 'keyUp', value: 'z' }, { type: 'keyUp', value: CTRL });
  await app.waitFor(`return (window.__BREVANTILE_STORE__.getState().currentProject.markups['${PAGE}'] ?? []).every((m) => m.type !== 'count')`);
});
