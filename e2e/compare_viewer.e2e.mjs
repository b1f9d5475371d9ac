// Two pages compared in tints and aligned by three clicked points, a page
// opened from the page list in a viewer window of its own, and a document
// rewritten on disk while it is on screen. Screenshots go to the artefacts
// folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { writePdf } from './pdf_fixtures.mjs';
import { decodePng, encodePng } from './png.mjs';
import { startApp, stopApp } from './app_ui.mjs';
import { windowsTitled } from './x_windows.mjs';
import { readStoredProject } from './stored_project.mjs';

const binary = process.env.BREVANTILE_BINARY;
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const projectsDir = path.join(process.env.XDG_DATA_HOME, 'com.brevantile.brevantile', 'projects');
const PLAN = 'e2e-compare-plan';
const SHEET = 'e2e-compare-sheet';
const JOB = 'Compare Job';
const PAGE_H = 792;

// Three marks on the base page (PDF points from the top-left, 20 points a side);
// the revised page holds the same marks scaled by 0.8 and moved by (40, 30).
const MARKS = [[100, 100], [450, 140], [160, 600]];
const REVISED = ([x, y]) => [0.8 * x + 40, 0.8 * y + 30];
const square = ([x, y], side) => `${x} ${PAGE_H - y - side} ${side} ${side} re f`;
const basePage = MARKS.map((m) => square(m, 20)).join('\n');
const revisedPage = MARKS.map((m) => square(REVISED(m), 16)).join('\n');
// world units are points × 3; a mark's centre
const centre = ([x, y], side) => [(x + side / 2) * 3, (y + side / 2) * 3];

let driverLog = '';
let driver;
let app;
let dir;
let origin;

const state = (expression) => app.execute(`const s = window.__BREVANTILE_STORE__.getState(); return ${expression};`);
const canvasReady = 'const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0';

/**
 * Screenshots until one passes `check` (the window's picture follows the page
 * a few frames late); the last one is kept under `name`.
 */
async function shotWhen(name, check) {
  let image;
  try {
    return await eventually(async () => {
      const png = Buffer.from(await app.screenshot(), 'base64');
      writeFileSync(path.join(artifacts, name), png);
      image = decodePng(png);
      return check(image) && image;
    }, name);
  } catch (error) {
    throw new Error(`${error.message}: see ${name}`);
  }
}

const rgbAt = (image, x, y) => {
  const i = (Math.round(y) * image.width + Math.round(x)) * 4;
  return [image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]];
};

// A fixed view: world point (x, y) shows at origin + (x, y) × scale.
async function showView(scale) {
  await app.execute(
    `const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
     c.setView({ x: ${origin.x} - r.left, y: ${origin.y} - r.top, scale: ${scale} }); c.cullVisibleMarkups();`,
  );
  return ([x, y]) => ({ x: Math.round(origin.x + x * scale), y: Math.round(origin.y + y * scale) });
}

const mouse = (actions) => app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
const clickAt = ({ x, y }) => mouse([{ type: 'pointerMove', duration: 0, x, y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);

/** The first truthy answer of `probe`, asked every 100 ms for up to 10 s. */
async function eventually(probe, what) {
  for (let i = 0; i < 100; i++) {
    const value = await probe();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function element(xpath) {
  const found = await app.cmd('POST', '/element', { using: 'xpath', value: xpath });
  return Object.values(found)[0];
}
const clickOn = async (xpath) => app.cmd('POST', `/element/${await element(xpath)}/click`, {});

// The page fitted to a 1000 × 800 viewer window: where world point (x, y) of a letter page shows.
const fitScale = 0.9 * Math.min(1000 / 1836, 800 / 2376);
const onViewer = ([x, y]) => [500 + (x - 918) * fitScale, 400 + (y - 1188) * fitScale];

/** Opens the page from the page list's menu, pressed as a user does, and raises its viewer window. */
async function openInViewer(page, pageName) {
  await state(`s.setSidebarView('pages')`);
  const row = await app.execute(`const r = document.getElementById('page-item-${page}').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  const main = mainWindow();
  xdotool('windowraise', main);
  xdotool('mousemove', '--window', main, row.x, row.y, 'click', 3);
  await app.waitFor(`return [...document.querySelectorAll('[role=menuitem]')].some((b) => b.textContent.includes('Open in New Window'))`);
  await clickOn("//button[@role='menuitem'][contains(., 'Open in New Window')]");
  const [viewer] = windowsTitled(`${pageName} - ${JOB}`, true);
  assert.ok(viewer, 'a viewer window titled after the page and the project');
  xdotool('windowraise', viewer);
  return viewer;
}

function mainWindow() {
  const wins = windowsTitled('Brevantile');
  assert.ok(wins.length > 0, 'the main window is on screen');
  return wins[wins.length - 1];
}

// Presses as the X server delivers them, into a window the driver may not control.
function xdotool(...args) {
  execFileSync('xdotool', args.map(String), { timeout: 15000 });
}

// What a window shows, read from the X server: { width, height, pixels (RGBA) }.
function captureWindow(win) {
  const ppm = execFileSync(path.join(path.dirname(binary), 'brevantile-x-capture'), [win], { timeout: 15000, maxBuffer: 64 << 20 });
  const header = ppm.toString('latin1', 0, 32).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(header, 'the capture is a PPM');
  const [width, height] = [Number(header[1]), Number(header[2])];
  const rgb = ppm.subarray(header[0].length);
  const pixels = Buffer.alloc(width * height * 4);
  for (let p = 0; p < width * height; p++) {
    rgb.copy(pixels, p * 4, p * 3, p * 3 + 3);
    pixels[p * 4 + 3] = 255;
  }
  return { width, height, pixels };
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-compare-'));
  writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: PAGE_H, content: basePage }, { width: 612, height: PAGE_H, content: revisedPage }] });
  writePdf(path.join(dir, 'sheet.pdf'), { pages: [{ width: 612, height: PAGE_H, content: '0 0 0 rg 72 432 288 288 re f' }] });
  ({ driver, app } = await startApp((text) => { driverLog += text; }));
  assert.deepEqual(await app.invoke('open_file', { id: PLAN, path: path.join(dir, 'plan.pdf') }), { ok: true, value: 2 });
  assert.deepEqual(await app.invoke('open_file', { id: SHEET, path: path.join(dir, 'sheet.pdf') }), { ok: true, value: 1 });
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject(${JSON.stringify(JOB)}, [
      { id: '${PLAN}', name: 'plan.pdf', pageCount: 2, url: '', fileSize: 0, path: arguments[0] },
      { id: '${SHEET}', name: 'sheet.pdf', pageCount: 1, url: '', fileSize: 0, path: arguments[1] }]);
    s.setShowWelcomeModal(false);
    s.setCurrentPageId('${PLAN}:0');`, path.join(dir, 'plan.pdf'), path.join(dir, 'sheet.pdf'));
  await app.waitFor(canvasReady, 20000);
  const rect = await app.execute('const r = window.__BREVANTILE_CANVAS__.app.canvas.getBoundingClientRect(); return { x: r.left, y: r.top };');
  // room on the left for the compare panel
  origin = { x: Math.ceil(rect.x) + 340, y: Math.ceil(rect.y) + 10 };
});

after(() => stopApp({ driver, app }, 'compare-viewer-webdriver.log', driverLog));

test('two pages compared in blue and red, aligned by three pairs of clicked points', async () => {
  await clickOn("//button[@title='Compare pages']");
  await app.waitFor(`return document.body.textContent.includes('plan.pdf - Page 2')`);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__.compare; return !c.isCompareLoading && !!c.shown.target', 20000);
  assert.equal(await app.execute('return window.__BREVANTILE_CANVAS__.pageLayer.visible'), false);
  const at = await showView(0.2);
  const baseCentres = MARKS.map((m) => centre(m, 20));
  const revisedCentres = MARKS.map((m) => centre(REVISED(m), 16));

  const colourAt = (image, point) => rgbAt(image, ...Object.values(at(point)));
  const blue = ([r, , b]) => b > 180 && r < 90;
  const red = ([r, , b]) => r > 180 && b < 90;
  const paper = (rgb) => Math.min(...rgb) > 230;
  await shotWhen('compare-unaligned.png', (image) => blue(colourAt(image, baseCentres[0])) && red(colourAt(image, revisedCentres[0])));

  await clickOn("//button[starts-with(@title,'3-point')]");
  assert.equal(await state('s.compare.alignmentMode'), 'points');
  // the button's tooltip reads the step awaited before each click
  const awaiting = (step) => app.waitFor(`return document.querySelector("button[title^='3-point']")?.title === '3-point ${step}'`);
  for (let i = 0; i < 3; i++) {
    await awaiting(`Base ${i + 1}`);
    await clickAt(at(baseCentres[i]));
    await awaiting(`Overlay ${i + 1}`);
    await clickAt(at(revisedCentres[i]));
  }
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().compare.alignmentMode === 'drag'`);
  // revised = 0.8 base + (40, 30) points, so base = 1.25 revised - (150, 112.5) world units, give or take
  // the half pixel (2.5 world units) a click lands off a mark's centre
  const t = await state('s.compare.transform');
  for (const [key, value, within] of [['a', 1.25, 0.02], ['d', 1.25, 0.02], ['b', 0, 0.02], ['c', 0, 0.02], ['tx', -150, 8], ['ty', -112.5, 8]]) {
    assert.ok(Math.abs(t[key] - value) <= within, `${key} = ${t[key]}, expected about ${value}`);
  }
  await app.waitFor(`return document.body.textContent.includes('Hold Shift while dragging on the canvas to move the red overlay.')`);

  // the red marks now lie over the blue ones, and where the red ones were only paper is left
  await shotWhen('compare-aligned.png', (image) => baseCentres.every((c) => red(colourAt(image, c))) && paper(colourAt(image, revisedCentres[2])));

  await clickOn("//button[@title='Exit compare']");
  await app.waitFor('return window.__BREVANTILE_CANVAS__.pageLayer.visible === true && !window.__BREVANTILE_STORE__.getState().compare.active');
});

test('a page opened from the page list shows in a read-only viewer window titled after it', async () => {
  const page = `${SHEET}:0`;
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.renamePage('${page}', 'Ground Floor');
    s.addMarkup({ id: 'e2e-viewer-area', type: 'area', pageId: '${page}',
      paths: [[{ x: 1200, y: 300 }, { x: 1650, y: 300 }, { x: 1650, y: 750 }, { x: 1200, y: 750 }]], properties: { color: '#16a34a' } });
    s.setSidebarView('pages'); s.setPageViewMode('list'); s.setCurrentPageId('${page}');`);
  const projectId = await state('s.currentProject.id');
  const stored = () => JSON.stringify(readStoredProject(projectsDir, projectId) ?? null);
  // the viewer reads the project as the local store holds it
  await eventually(() => stored().includes('e2e-viewer-area'), 'the project stored with its markup');
  assert.ok(stored().includes('Ground Floor'), 'the project is stored with the page name');

  const viewer = await openInViewer(page, 'Ground Floor');
  // the page is fitted to the 1000 × 800 window: its black square and the green area show
  const before = await eventually(() => {
    const image = captureWindow(viewer);
    return Math.max(...rgbAt(image, ...onViewer([648, 648]))) < 60 && image;
  }, 'the viewer drew the page');
  writeFileSync(path.join(artifacts, 'viewer-window.png'), encodePng(before));
  assert.deepEqual([before.width, before.height], [1000, 800]);
  const ink = rgbAt(before, ...onViewer([648, 648]));
  const paper = rgbAt(before, ...onViewer([1400, 1800]));
  const [ar, ag, ab] = rgbAt(before, ...onViewer([1425, 525]));
  assert.ok(Math.max(...ink) < 60, `the page's ink shows: ${ink}`);
  assert.ok(Math.min(...paper) > 230, `the page's paper shows: ${paper}`);
  assert.ok(ag > ar + 40 && ag > ab + 20, `the area markup shows: ${[ar, ag, ab]}`);

  // a drag over the markup and a right-click: an editable canvas would select or move it, or open its menu
  const [ax, ay] = onViewer([1425, 525]).map(Math.round);
  xdotool('mousemove', '--window', viewer, ax, ay, 'mousedown', 1, 'mousemove', '--window', viewer, ax + 80, ay + 60, 'mouseup', 1);
  xdotool('mousemove', '--window', viewer, ax, ay, 'click', 3);
  // what an editable canvas would show takes a frame or two; a read-only one shows nothing new
  await new Promise((r) => setTimeout(r, 500));
  const afterPresses = captureWindow(viewer);
  assert.ok(before.pixels.equals(afterPresses.pixels), 'the viewer shows the same picture after the presses');
  // and nothing was stored from the viewer
  assert.deepEqual(readStoredProject(projectsDir, projectId).markups[page].map((m) => m.paths), [
    [[{ x: 1200, y: 300 }, { x: 1650, y: 300 }, { x: 1650, y: 750 }, { x: 1200, y: 750 }]],
  ]);
  execFileSync(path.join(path.dirname(binary), 'brevantile-wm-close'), [viewer], { timeout: 15000 });
});

test('a document rewritten on disk while on screen: "PDF file updated" and its new content', async () => {
  const page = `${SHEET}:0`;
  await state(`s.setCurrentPageId('${page}')`);
  await app.waitFor(canvasReady, 20000);
  const at = await showView(0.2);
  const oldInk = at([648, 648]);
  const newInk = at([1440, 2016]);
  const ink = (rgb) => Math.max(...rgb) < 60;
  const paper = (rgb) => Math.min(...rgb) > 230;
  await shotWhen('file-change-before.png', (image) => ink(rgbAt(image, oldInk.x, oldInk.y)) && paper(rgbAt(image, newInk.x, newInk.y)));

  writePdf(path.join(dir, 'sheet.pdf'), { pages: [{ width: 612, height: PAGE_H, content: '0 0 0 rg 400 40 160 160 re f' }] });
  await app.waitFor(`return document.body.textContent.includes('PDF file updated')`, 20000);
  await app.waitFor(canvasReady, 20000);
  await showView(0.2);
  await shotWhen('file-change-after.png', (image) => ink(rgbAt(image, newInk.x, newInk.y)) && paper(rgbAt(image, oldInk.x, oldInk.y)));
});

test('a viewer window of a document rewritten on disk draws its new content', async () => {
  const page = `${SHEET}:0`;
  const viewer = await openInViewer(page, 'Ground Floor');
  // the sheet as the test before left it: one square at the bottom right
  const oldInk = onViewer([1440, 2016]);
  const newInk = onViewer([366, 426]);
  const ink = (rgb) => Math.max(...rgb) < 60;
  const paper = (rgb) => Math.min(...rgb) > 230;
  const shows = (image, dark, light) => ink(rgbAt(image, ...dark)) && paper(rgbAt(image, ...light));
  const before = await eventually(() => {
    const image = captureWindow(viewer);
    return shows(image, oldInk, newInk) && image;
  }, 'the viewer drew the sheet');
  writeFileSync(path.join(artifacts, 'viewer-file-change-before.png'), encodePng(before));

  // a square near the top left instead, 100 points a side
  writePdf(path.join(dir, 'sheet.pdf'), { pages: [{ width: 612, height: PAGE_H, content: '0 0 0 rg 72 600 100 100 re f' }] });
  let last;
  try {
    await eventually(() => {
      last = captureWindow(viewer);
      return shows(last, newInk, oldInk);
    }, 'the viewer drew the rewritten sheet');
  } finally {
    if (last) writeFileSync(path.join(artifacts, 'viewer-file-change-after.png'), encodePng(last));
  }
  execFileSync(path.join(path.dirname(binary), 'brevantile-wm-close'), [viewer], { timeout: 15000 });
});

test('the tint drawn on screen: paper gone, grey faint, ink in the full colour, as the tint rule says', async () => {
  // grey patches across the top of a page, 12 points a side, compared with a blank page
  const greys = [0, 0.3, 0.6, 0.8, 0.9, 0.95, 0.964, 0.97, 1];
  const left = (i) => 4 + 16 * i;
  const patches = greys.map((g, i) => `${g} g ${left(i)} ${PAGE_H - 24} 12 12 re f`).join('\n');
  const file = writePdf(path.join(dir, 'greys.pdf'), { pages: [{ width: 612, height: PAGE_H, content: patches }, { width: 612, height: PAGE_H, content: '' }] });
  const doc = 'e2e-compare-greys';
  assert.deepEqual(await app.invoke('open_file', { id: doc, path: file }), { ok: true, value: 2 });
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject('Tint Job', [{ id: '${doc}', name: 'greys.pdf', pageCount: 2, url: '', fileSize: 0, path: arguments[0] }]);
    s.setCurrentPageId('${doc}:0');`, file);
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; return c.isAppReady && c.pageLayer.getChildByLabel('page')?.children.length > 0`, 20000);
  // one screen pixel per world unit, so the page's texels reach the screen unchanged
  const at = await showView(1);
  const centres = greys.map((_, i) => at([(left(i) + 6) * 3, 18 * 3]));
  const page = await shotWhen('tint-greys-page.png', (image) => Math.max(...rgbAt(image, centres[0].x, centres[0].y)) < 10);
  const levels = centres.map(({ x, y }) => rgbAt(page, x, y)[0]);

  await state(`s.startCompare('${doc}:1')`);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__.compare; return !c.isCompareLoading && c.shown.sharp', 20000);
  await showView(1);
  // blue (37, 99, 235) over the white backdrop at alpha a: red = 255 − a × 218 / 255
  const rule = (y) => (y > 246 ? 0 : Math.round(Math.min(255, (255 - y) * 1.35)));
  const image = await shotWhen('tint-greys-compare.png', (shot) => rgbAt(shot, centres[0].x, centres[0].y)[0] < 45);
  const measured = centres.map(({ x, y }) => Math.round(((255 - rgbAt(image, x, y)[0]) * 255) / 218));
  const expected = levels.map(rule);
  console.log(`compare tint: page grey levels ${levels.join(', ')}; alpha on screen ${measured.join(', ')}; by the rule ${expected.join(', ')}`);
  measured.forEach((alpha, i) => assert.ok(Math.abs(alpha - expected[i]) <= 2, `grey ${levels[i]}: alpha ${alpha}, the rule says ${expected[i]}`));
  // the blank red page over it, at the panel's opacity, leaves the paper white
  const paper = rgbAt(image, ...Object.values(at([150 * 3, 100 * 3])));
  assert.ok(Math.min(...paper) >= 253, `the paper under both tints: ${paper}`);
  assert.ok(expected.includes(0) && expected.includes(255) && expected.some((a) => a > 0 && a < 40), 'the patches span paper, faint grey and ink');
  await state('s.stopCompare()');
});
