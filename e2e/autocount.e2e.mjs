// The automatic count in the real window: started from the properties panel,
// a symbol framed with the mouse, the candidates reviewed with the slider and
// applied as one count, then undone; a box over a speck of ink, carried to
// the next page or framed there, is refused in the review.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fixView, KEY, openPlanProject, startApp, stopApp, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const DOC = 'e2e-autocount';
const PAGE = `${DOC}:0`;
const VIEW = 0.5;
const K = 0.5523;

let driverLog = '';
let session;
let app;
let u;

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

/** The second page: blank paper with a speck where the first page's first symbol is. */
const speckPage = () => '0 0 0 RG 0.5 w 119 620 m 121 620 l S';

/** Drags the sample box around the first symbol's place, world (326, 482) to (394, 550). */
async function frameFirstSymbol() {
  const screen = await fixView(app, VIEW);
  await u.mouse([
    { type: 'pointerMove', duration: 0, ...screen(326, 482) },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', duration: 150, ...screen(394, 550) },
    { type: 'pointerUp', button: 0 },
  ]);
}

const AUTO = "//div[contains(@class,'properties-actions')]//button[@title='Auto']";

/** Opens the workflow from the count tool's properties, choosing the tool when it is not chosen. */
async function startAutoCount() {
  const shown = () => app.execute(`return !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue`, AUTO);
  await u.tap(KEY.ESCAPE);
  if (!(await shown())) await u.tap('4');
  await app.waitFor(`return !!document.evaluate(${JSON.stringify(AUTO)}, document, null, 9, null).singleNodeValue`);
  await u.clickOn(AUTO);
  await app.waitFor(`return document.body.textContent.includes('Select Auto Count Sample')`);
}

const counters = () => app.execute(`return [...document.querySelectorAll('.autocount-counters span')].map((s) => s.textContent)`);

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-autocount-'));
  const file = writePdf(path.join(dir, 'plan.pdf'), {
    pages: [{ width: 612, height: 792, content: plan() }, { width: 612, height: 792, content: speckPage() }],
  });
  session = await startApp((t) => { driverLog += t; });
  app = session.app;
  u = ui(app);
  await openPlanProject(app, { doc: DOC, file, pages: 2, name: 'Counts' });
});

after(() => stopApp(session, 'autocount-webdriver.log', driverLog));

test('Auto, a framed symbol, the slider, Apply as one count, and Undo', async () => {
  await u.tap('4');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().sidebarView === 'properties'`);
  await u.clickOn("//div[contains(@class,'properties-actions')]//button[@title='Auto']");
  await app.waitFor(`return document.body.textContent.includes('Select Auto Count Sample')`);
  // the first symbol: centre (120, 620) pt from the bottom left, so world (360, 516), radius 27
  await frameFirstSymbol();
  await app.waitFor(`return /Found \\d+ candidates?/.test(document.querySelector('.autocount-status')?.textContent ?? '')`, 60000);
  const message = await app.execute(`return document.querySelector('.autocount-status').textContent.trim()`);
  const accepted = await u.state(`s.autoCountCandidates.filter((c) => c.status === 'accepted').length`);
  console.log(`automatic count: ${message}, ${accepted} accepted at the default threshold`);
  assert.ok(accepted >= 12, `the twelve symbols are accepted (${message})`);
  await app.waitFor(`return window.__BREVANTILE_CANVAS__ && document.querySelectorAll('.autocount-row').length > 0`);
  await u.shot('autocount-review.png');

  // the slider, with the keys: 5 steps up
  const before = await counters();
  await u.clickOn("//input[@aria-label='Threshold']");
  const start = await u.state('s.autoCountThreshold');
  for (let i = 0; i < 5; i++) await u.tap(KEY.RIGHT);
  const moved = await u.state('s.autoCountThreshold');
  assert.ok(moved > start, `the threshold moved from ${start} to ${moved}`);
  console.log(`automatic count: counters ${before.join(', ')} at ${start}; ${(await counters()).join(', ')} at ${moved}`);

  const applyLabel = await app.execute(`return [...document.querySelectorAll('.autocount-footer button')].map((b) => b.textContent).find((t) => t.startsWith('Apply'))`);
  const points = Number(/Apply (\d+) Counts/.exec(applyLabel)[1]);
  assert.ok(points > 0);
  await u.clickOn(`//button[normalize-space()='${applyLabel}']`);
  await app.waitFor(`return !window.__BREVANTILE_STORE__.getState().isAutoCountActive`);
  const counts = await u.state(`(s.currentProject.markups['${PAGE}'] ?? []).filter((m) => m.type === 'count').map((m) => m.paths.flat().length)`);
  assert.deepEqual(counts, [points]);
  await app.waitFor(`return document.body.textContent.includes('Recorded ${points} count')`);

  await u.chord(KEY.CTRL, 'z');
  await app.waitFor(`return (window.__BREVANTILE_STORE__.getState().currentProject.markups['${PAGE}'] ?? []).every((m) => m.type !== 'count')`);
});

const REFUSAL = 'Sample does not contain enough symbol contrast';
const status = () => app.execute(`return document.querySelector('.autocount-status')?.textContent.trim() ?? ''`);

test('a box over a speck of ink is refused, carried to the next page and framed there', async () => {
  await startAutoCount();
  await frameFirstSymbol();
  await app.waitFor(`return /Found \\d+ candidates?/.test(document.querySelector('.autocount-status')?.textContent ?? '')`, 60000);

  // PageDown rescans the same box on the blank page
  await u.tap(KEY.PAGE_DOWN);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentPageId === '${DOC}:1'`);
  await app.waitFor(`return (document.querySelector('.autocount-status')?.textContent ?? '').includes('${REFUSAL}')`, 60000);
  await u.shot('autocount-refused-after-page-down.png');
  assert.equal(await u.state(`s.autoCountCandidates.length`), 0, await status());
  assert.ok(await app.execute(`return document.body.textContent.includes('No matches found')`));

  // the failure's notice stands clear of the review, whose footer's Cancel takes the click
  const overlap = await app.execute(`
    const a = document.querySelector('.notices').getBoundingClientRect();
    const b = document.querySelector('.autocount-panel').getBoundingClientRect();
    const n = document.querySelectorAll('.notice').length;
    return { n, over: a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom };`);
  assert.ok(overlap.n > 0, 'the failure shows a notice');
  assert.equal(overlap.over, false, 'the notice lies over the review');
  await u.clickOn("//section[@aria-label='Auto Count Review']//footer//button[normalize-space()='Cancel']");
  await app.waitFor(`return !window.__BREVANTILE_STORE__.getState().isAutoCountActive`);

  // framed anew on that page, the first scan is refused too
  await startAutoCount();
  await frameFirstSymbol();
  await app.waitFor(`return (document.querySelector('.autocount-status')?.textContent ?? '').includes('${REFUSAL}')`, 60000);
  assert.equal(await u.state(`s.autoCountCandidates.length`), 0, await status());
  console.log(`automatic count on the speck: ${await status()}`);
});
