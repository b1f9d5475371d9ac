// Counts and areas as the real window shows them: a count placed with the
// mouse reads "3 count" in the markup table and "3 Ct" in the legend, an area
// label reads square feet, and a count marker of symbol size 20 is a disc of
// radius 20 screen pixels at every zoom (20 world units when it does not keep
// its size on screen), measured in the window's own screenshots.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { KEY, fixView, openPlanProject, startApp, stopApp, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';
import { decodePng } from './png.mjs';

const DOC = 'e2e-counts';
const PAGE = `${DOC}:0`;
const VIEW = 0.25;
const GREEN = [0x10, 0xb9, 0x81];

let driverLog = '';
let session;
let app;
let u;
let screen;

const press = (x, y) => [{ type: 'pointerMove', duration: 0, ...screen(x, y) }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
const pageMarkups = () => u.state(`s.currentProject.markups[${JSON.stringify(PAGE)}] ?? []`);
const label = (key) => app.execute('const l = window.__BREVANTILE_CANVAS__.labels.get(arguments[0]); return l && l.visible ? l.text : null;', key);

/** Centres world point `at` in the canvas at `scale`; answers the window pixel it lands on. */
async function centreOn(at, scale) {
  return app.execute(
    `const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
     const x = Math.round(r.width / 2 - arguments[0].x * arguments[1]); const y = Math.round(r.height / 2 - arguments[0].y * arguments[1]);
     c.setView({ x, y, scale: arguments[1] }); c.cullVisibleMarkups();
     return { x: r.left + x + arguments[0].x * arguments[1], y: r.top + y + arguments[0].y * arguments[1] };`,
    at, scale,
  );
}

/** The radius, in window pixels, of the green disc at `centre`: half its run of green pixels through the centre, across and down. */
async function discRadius(centre, name) {
  await u.shot(name);
  const png = decodePng(Buffer.from(await app.screenshot(), 'base64'));
  const ratio = png.width / (await app.execute('return window.innerWidth'));
  const green = (x, y) => {
    const i = (Math.round(y) * png.width + Math.round(x)) * 4;
    return GREEN.every((c, k) => Math.abs(png.pixels[i + k] - c) < 40);
  };
  const cx = centre.x * ratio;
  const cy = centre.y * ratio;
  assert.ok(green(cx, cy), `the disc's centre at ${cx}, ${cy} is green`);
  const run = (dx, dy) => {
    let n = 0;
    while (green(cx + (n + 1) * dx, cy + (n + 1) * dy) && n < 1000) n++;
    return n;
  };
  const across = run(1, 0) + run(-1, 0) + 1;
  const down = run(0, 1) + run(0, -1) + 1;
  return { across: across / 2 / ratio, down: down / 2 / ratio };
}

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-counts-'));
  const file = writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 0 RG 4 w 36 36 540 720 re S' }] });
  session = await startApp((text) => { driverLog += text; });
  app = session.app;
  u = ui(app);
  await openPlanProject(app, { doc: DOC, file, pages: 1, name: 'Counts' });
  screen = await fixView(app, VIEW);
});

after(() => stopApp(session, 'counts-webdriver.log', driverLog));

test('a count of three clicks reads "3 count" in the markup table and "3 Ct" in the legend; an area label reads sq ft', async () => {
  await u.tap('4');
  await u.mouse([...press(800, 900), ...press(1000, 900), ...press(1200, 900)]);
  await u.tap(KEY.ESCAPE);
  const [count] = (await pageMarkups()).filter((m) => m.type === 'count');
  assert.equal(count.properties.count, 3);
  const cell = () => app.execute(`return document.querySelector('#markup-table tr[data-markup-id="${count.id}"] .cell-quantityDisplay')?.textContent ?? null`);
  await app.waitFor(`return document.querySelector('#markup-table tr[data-markup-id="${count.id}"]') !== null`);
  assert.equal(await cell(), '3 count');

  // a 10 by 10 ft room at 1/4" = 1'0" (54 world units to the foot)
  await u.tap('1');
  await u.mouse([...press(300, 1000), ...press(840, 1000), ...press(840, 1540), ...press(300, 1540)]);
  await u.tap(KEY.ENTER);
  await u.tap(KEY.ESCAPE);
  const [room] = (await pageMarkups()).filter((m) => m.type === 'area');
  await app.waitFor(`return window.__BREVANTILE_CANVAS__.labels.get('${room.id}-0')?.visible === true`);
  assert.equal(await label(`${room.id}-0`), 'A = 100 sq ft');
  assert.equal(await app.execute(`return document.querySelector('#markup-table tr[data-markup-id="${room.id}"] .cell-quantityDisplay')?.textContent`), '100.00 ft²');

  await u.clickOn("//button[@title='Toggle Legend']");
  const legend = await app.waitFor(`return (window.__BREVANTILE_STORE__.getState().currentProject.markups[${JSON.stringify(PAGE)}] ?? []).find((m) => m.type === 'legend')?.id`);
  await app.waitFor(`return window.__BREVANTILE_CANVAS__.labels.get('${legend}-vals')?.visible === true`);
  assert.equal(await label(`${legend}-vals`), ['3 Ct', '100.00 ft²'].join('\n'));
  await u.shot('counts-table-and-legend.png');
});

test('a count marker of symbol size 20 is a disc of radius 20 screen pixels at every zoom, or of 20 world units when it does not keep its size', async () => {
  const [count] = (await pageMarkups()).filter((m) => m.type === 'count');
  assert.equal(count.properties.symbolSize, 20);
  await app.execute('window.__BREVANTILE_STORE__.getState().setSelectedMarkupIds([])');
  // the pointer off the canvas, so that no hover ring or crosshair lies over the marker
  await u.mouse([{ type: 'pointerMove', duration: 0, x: 5, y: 5 }]);
  const point = count.paths[0][1];
  for (const [scale, keeps, radius] of [[0.5, true, 20], [2, true, 20], [0.5, false, 10], [2, false, 40]]) {
    await app.execute(`window.__BREVANTILE_STORE__.getState().updateMarkup(arguments[0], { properties: { ...arguments[1], scaleWithZoom: arguments[2] } })`, count.id, count.properties, keeps);
    const centre = await centreOn(point, scale);
    const drawn = await discRadius(centre, `counts-disc-${scale}-${keeps ? 'screen' : 'world'}.png`);
    for (const r of [drawn.across, drawn.down]) assert.ok(Math.abs(r - radius) <= 1.5, `at view ${scale}, scaleWithZoom ${keeps}: radius ${r}, not ${radius}`);
  }
});
