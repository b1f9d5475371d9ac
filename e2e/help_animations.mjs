// Records the help guide's animations from the program itself: each scene is
// a few screenshots of the real window, shrunk and joined into an animated
// image in frontend/public/. Run by hand when the interface changes:
//   e2e/run build e2e/help_animations.mjs
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { writePdf } from './pdf_fixtures.mjs';
import { startApp, stopApp } from './app_ui.mjs';

const publicDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'frontend', 'public');
const WIDTH = 560;
let driver;
let app;
let dir;
let frames = [];

const text = (x, y, size, s) => `BT /F1 ${size} Tf ${x} ${y} Td (${s}) Tj ET`;

/** A small floor plan: outer walls, rooms, doors and labels. */
function floorPlan(title) {
  return [
    '0 0 0 RG 4 w 60 160 480 520 re S',
    '2 w 60 420 m 300 420 l S 300 160 m 300 680 l S 300 520 m 540 520 l S',
    '1 w 200 420 m 200 160 l S',
    text(110, 560, 14, 'LIVING'),
    text(360, 600, 14, 'KITCHEN'),
    text(90, 290, 14, 'BED 1'),
    text(220, 290, 14, 'BATH'),
    text(380, 340, 14, 'BED 2'),
    text(60, 720, 20, title),
    text(430, 100, 12, 'SCALE 1/4" = 1\'-0"'),
  ].join('\n');
}

async function frame(hold = 1) {
  const file = path.join(dir, `f${String(frames.length).padStart(3, '0')}.png`);
  writeFileSync(file, Buffer.from(await app.screenshot(), 'base64'));
  for (let i = 0; i < hold; i++) frames.push(file);
}

/** Joins the frames taken since the last scene into one animated image, 0.6 s a frame. */
function saveScene(name) {
  const small = frames.map((file, i) => {
    const out = path.join(dir, `${name}-${i}.png`);
    execFileSync('/usr/bin/convert', [file, '-resize', `${WIDTH}x`, out]);
    return out;
  });
  const target = path.join(publicDir, name);
  if (name.endsWith('.gif')) execFileSync('/usr/bin/convert', ['-delay', '60', '-loop', '0', ...small, '-layers', 'Optimize', target]);
  else execFileSync('img2webp', ['-loop', '0', '-lossy', '-q', '70', '-d', '600', ...small, '-o', target]);
  frames = [];
}

const state = (expression) => app.execute(`const s = window.__BREVANTILE_STORE__.getState(); return ${expression};`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const keys = (...actions) => app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
const tap = (value) => keys({ type: 'keyDown', value }, { type: 'keyUp', value });
const mouse = (actions) => app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
let origin = { x: 0, y: 0 };
let scale = 0.25;
const screen = (x, y) => ({ x: Math.round(origin.x + x * scale), y: Math.round(origin.y + y * scale) });
const click = async (x, y) => mouse([{ type: 'pointerMove', duration: 0, ...screen(x, y) }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
const canvasReady = () => app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0', 20000);

async function setView(s, dx = 40, dy = 20) {
  origin = await app.execute(
    `const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
     const o = { x: Math.ceil(r.left) + ${dx}, y: Math.ceil(r.top) + ${dy} };
     c.setView({ x: o.x - r.left, y: o.y - r.top, scale: ${s} }); c.cullVisibleMarkups(); return o;`,
  );
  scale = s;
  // the markups are drawn sharp again a moment after the view settles
  await sleep(1500);
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-animations-'));
  mkdirSync(publicDir, { recursive: true });
  writePdf(path.join(dir, 'house.pdf'), { pages: ['A-101 GROUND FLOOR', 'A-102 UPPER FLOOR'].map((t) => ({ width: 612, height: 792, content: floorPlan(t) })) });
  ({ driver, app } = await startApp(() => {}));
});

after(() => stopApp({ driver, app }));

test('upload: a new project takes its drawings and names their pages', async () => {
  await sleep(500);
  await frame(2);
  await state(`(s.createProject('Harbour House'), s.setShowWelcomeModal(false), s.setSidebarView('pages'))`);
  await frame();
  await app.execute(`window.__BREVANTILE_STORE__.getState().uploadPdfs([{ path: arguments[0], name: 'house.pdf' }])`, path.join(dir, 'house.pdf'));
  await frame();
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.pdfs[0]?.ingestionStatus === 'completed'`, 60000);
  await canvasReady();
  await sleep(800);
  await frame(3);
  saveScene('Animation.webp');
});

test('calibration: two clicks on a known dimension and its length', async () => {
  await state(`(s.setSidebarView('tools'), s.setCurrentPageId(s.currentProject.pdfs[0].id + ':0'))`);
  await canvasReady();
  await setView(0.3);
  await frame();
  await state('s.setIsCalibrating(true)');
  // the outer wall is 480 pt long: world 180 .. 1620 along y = 336
  await click(180, 336);
  await mouse([{ type: 'pointerMove', duration: 300, ...screen(900, 336) }]);
  await frame();
  await click(1620, 336);
  await app.waitFor(`return !!document.querySelector('.calibration-dialog input')`);
  await app.cmd('POST', `/element/${Object.values(await app.cmd('POST', '/element', { using: 'css selector', value: '.calibration-dialog input' }))[0]}/value`, { text: "26'8\"" });
  await app.waitFor(`return document.querySelector('.calibration-dialog input')?.value === "26'8\\""`);
  await sleep(300);
  await frame(2);
  await tap('\uE007');
  await sleep(500);
  await frame(2);
  saveScene('Animation2.webp');
});

test('area tool: a room outlined with clicks and closed with Enter', async () => {
  await tap('1');
  await sleep(200);
  const room = [[180, 336], [900, 336], [900, 1116], [180, 1116]];
  for (const [x, y] of room) {
    await click(x, y);
    await mouse([{ type: 'pointerMove', duration: 200, ...screen(x + 200, y + 200) }]);
    await frame();
  }
  await tap('\uE007');
  await sleep(500);
  await frame(3);
  saveScene('Animation.gif');
});

test('export: the marked-up PDF dialog', async () => {
  await tap('v');
  await frame();
  const button = Object.values(await app.cmd('POST', '/element', { using: 'css selector', value: "button[title='Export PDF']" }))[0];
  await app.cmd('POST', `/element/${button}/click`, {});
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Export PDF"]')`);
  await frame(2);
  const all = Object.values(await app.cmd('POST', '/element', { using: 'xpath', value: "//label[contains(., 'All Pages')]/input" }))[0];
  await app.cmd('POST', `/element/${all}/click`, {});
  await frame(3);
  await tap('\uE00C');
  const cancel = Object.values(await app.cmd('POST', '/element', { using: 'xpath', value: "//button[normalize-space()='Cancel']" }))[0];
  await app.cmd('POST', `/element/${cancel}/click`, {});
  saveScene('Animation3.webp');
});

test('navigation: pan with the keys, zoom in and out, fit', async () => {
  await setView(0.3);
  await frame();
  for (const [s, dx, dy] of [[0.45, -60, -40], [0.7, -300, -200], [0.7, -500, -260], [0.45, -150, -90]]) {
    await setView(s, dx, dy);
    await frame();
  }
  await tap('f');
  await sleep(500);
  await frame(2);
  saveScene('Animation4.webp');
});
