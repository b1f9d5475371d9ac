// A takeoff by hand in the real window: an area with a cut-out, a count and
// a note drawn with the mouse and the keys, selected and moved, undone and
// redone, saved and opened again. Screenshots go to the artefacts folder.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { writePdf } from './pdf_fixtures.mjs';
import { rightClickAt, startApp, stopApp } from './app_ui.mjs';

const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const DOC = 'e2e-takeoff';
const PAGE = `${DOC}:0`;
const SCALE = { id: 'arch-1-4', name: '1/4" = 1\'0"', category: 'architectural', pixelsPerFoot: 54, displayUnit: 'ft' };
const VIEW = 0.5;

let driverLog = '';
let driver;
let app;
let dir;
let origin;

const state = (expression) => app.execute(`const s = window.__BREVANTILE_STORE__.getState(); return ${expression};`);
const pageMarkups = () => state(`s.currentProject.markups[${JSON.stringify(PAGE)}] ?? []`);
const byType = async (type) => (await pageMarkups()).filter((m) => m.type === type);

async function shot(name) {
  writeFileSync(path.join(artifacts, name), Buffer.from(await app.screenshot(), 'base64'));
}

// World units to the window's CSS pixels, at the fixed view the suite sets.
const screen = (x, y) => ({ x: origin.x + x * VIEW, y: origin.y + y * VIEW });
const mouse = (actions) => app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
const moveTo = (x, y) => ({ type: 'pointerMove', duration: 0, ...screen(x, y) });
const click = (x, y) => [moveTo(x, y), { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
const clicks = (...points) => mouse(points.flatMap(([x, y]) => click(x, y)));
const drag = (from, to) =>
  mouse([moveTo(...from), { type: 'pointerDown', button: 0 }, { type: 'pointerMove', duration: 150, ...screen(...to) }, { type: 'pointerUp', button: 0 }]);
const keys = (...actions) => app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
const tap = (value) => keys({ type: 'keyDown', value }, { type: 'keyUp', value });
const CTRL = '\uE009';
const SHIFT = '\uE008';
const chord = (...values) => keys(...values.map((value) => ({ type: 'keyDown', value })), ...values.reverse().map((value) => ({ type: 'keyUp', value })));

const rightClick = (x, y) => rightClickAt(screen(x, y));

async function element(xpath) {
  const found = await app.cmd('POST', '/element', { using: 'xpath', value: xpath });
  return Object.values(found)[0];
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-takeoff-'));
  writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 0 RG 4 w 36 36 540 720 re S' }] });
  ({ driver, app } = await startApp((text) => { driverLog += text; }));
  assert.deepEqual(await app.invoke('open_file', { id: DOC, path: path.join(dir, 'plan.pdf') }), { ok: true, value: 1 });
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject('Takeoff', [{ id: '${DOC}', name: 'plan.pdf', pageCount: 1, url: '', fileSize: 0, path: arguments[0] }]);
    s.setShowWelcomeModal(false);
    s.setCurrentPageId('${PAGE}');
    s.setPageScale('${PAGE}', arguments[1]);`, path.join(dir, 'plan.pdf'), SCALE);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0', 20000);
  // the view's offset puts every even world coordinate on a whole screen pixel
  const rect = await app.execute('const r = window.__BREVANTILE_CANVAS__.app.canvas.getBoundingClientRect(); return { x: r.left, y: r.top };');
  origin = { x: Math.ceil(rect.x), y: Math.ceil(rect.y) };
  await showView();
});

const showView = () =>
  app.execute(
    `const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
     c.setView({ x: ${origin.x} - r.left, y: ${origin.y} - r.top, scale: ${VIEW} }); c.cullVisibleMarkups();`,
  );

after(() => stopApp({ driver, app }, 'takeoff-webdriver.log', driverLog));

test('an area drawn with four clicks and Enter, then a cut-out from its context menu', async () => {
  await tap('1');
  assert.equal(await state('s.activeTool'), 'area');
  await clicks([200, 200], [1000, 200], [1000, 800]);
  // the crosshair and its length badge while the shape is in progress
  await mouse([moveTo(220, 790), moveTo(200, 800)]);
  await shot('takeoff-drawing.png');
  await clicks([200, 800]);
  await tap('\uE007');
  await app.waitFor('return window.__BREVANTILE_STORE__.getState().currentProject.markups["' + PAGE + '"]?.some((m) => m.type === "area" && m.paths.length === 1)');
  const [area] = await byType('area');
  assert.equal(area.properties.value, 800 * 600);

  rightClick(600, 500);
  // the menu opens once the core has answered which markups are near
  await app.waitFor(`return [...document.querySelectorAll('[role=menuitem]')].some((b) => b.textContent.includes('Cut Out Area'))`);
  const cutOut = await element("//button[@role='menuitem'][contains(., 'Cut Out Area')]");
  assert.equal(await app.execute(`return [...document.querySelectorAll('[role=menuitem]')].map((b) => b.textContent.trim())`).then((l) => l.includes('Add Point')), false);
  await app.cmd('POST', `/element/${cutOut}/click`, {});
  await app.waitFor(`return document.body.textContent.includes('CUTOUT MODE - Draw polygon to remove area.')`);
  await clicks([400, 400], [600, 400], [600, 600]);
  await tap('\uE007');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().isCuttingOut === false`);
  const [cut] = await byType('area');
  assert.deepEqual(cut.properties.holeIndices, [1]);
  assert.equal(cut.properties.value, 800 * 600 - (200 * 200) / 2);
});

test('a count of three clicks and a note with its text', async () => {
  await tap('4');
  await clicks([1200, 300], [1300, 300], [1400, 300]);
  await tap('\uE00C');
  const [count] = await byType('count');
  assert.equal(count.properties.count, 3);

  await tap('5');
  await clicks([1200, 600], [1350, 700]);
  const field = await element("//textarea[@placeholder='Enter your note...']");
  await app.waitFor('return document.activeElement?.tagName === "TEXTAREA"');
  await app.cmd('POST', `/element/${field}/value`, { text: 'Check slab' });
  await app.cmd('POST', `/element/${await element("//button[normalize-space()='Add Note']")}/click`, {});
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.markups["${PAGE}"].some((m) => m.type === 'note' && m.properties.text === 'Check slab')`);
  assert.equal(await state('s.activeTool'), 'select');
  await shot('takeoff-drawn.png');
});

test('box selection takes all three; dragging one moves them all, undone and redone in one step', async () => {
  const before = await pageMarkups();
  await drag([100, 100], [1500, 900]);
  await app.waitFor('return window.__BREVANTILE_STORE__.getState().selectedMarkupIds.length === 3');
  await drag([300, 300], [400, 350]);
  const moved = await pageMarkups();
  // every path moved, the cut-out with its area
  for (const [i, m] of moved.entries()) {
    assert.deepEqual(m.paths, before[i].paths.map((p) => p.map(({ x, y }) => ({ x: x + 100, y: y + 50 }))), m.type);
  }
  await shot('takeoff-moved.png');

  await chord(CTRL, 'z');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.markups["${PAGE}"][0].paths[0][0].x === ${before[0].paths[0][0].x}`);
  assert.deepEqual(await pageMarkups(), before);
  await chord(CTRL, SHIFT, 'z');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.markups["${PAGE}"][0].paths[0][0].x === ${moved[0].paths[0][0].x}`);
  assert.deepEqual(await pageMarkups(), moved);
});

test('saved with Ctrl+S and opened again, the markups are all back', async () => {
  const drawn = await pageMarkups();
  const file = path.join(dir, 'takeoff.bvx');
  await app.execute(`window.__BREVANTILE_STORE__.setState({ projectFilePath: arguments[0] })`, file);
  await app.execute('document.activeElement?.blur()');
  await chord(CTRL, 's');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().isSaving === false && document.body.textContent.includes('Project saved!')`, 20000);
  assert.ok(existsSync(file));

  await state(`s.createProject('Elsewhere')`);
  await state(`s.openProjectByPath(${JSON.stringify(file)})`);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject?.name === 'Takeoff'`, 20000);
  await state(`s.setCurrentPageId('${PAGE}')`);
  const reopened = await pageMarkups();
  assert.deepEqual(reopened.map((m) => [m.type, m.paths, m.properties]), drawn.map((m) => [m.type, m.paths, m.properties]));
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return c.pageLayer.children.length > 0 && c.graphics.size === 3', 20000);
  await showView();
  await shot('takeoff-reopened.png');
});

/** A fresh project on the same plan, the view as the suite sets it. */
async function freshProject(name) {
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject(arguments[2], [{ id: '${DOC}', name: 'plan.pdf', pageCount: 1, url: '', fileSize: 0, path: arguments[0] }]);
    s.setCurrentPageId('${PAGE}');
    s.setPageScale('${PAGE}', arguments[1]);
    s.setActiveTool('select');`, path.join(dir, 'plan.pdf'), SCALE, name);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0 && c.graphics.size === 0', 20000);
  await showView();
}

/** Polls until `check` holds; fails naming what was awaited. */
async function until(check, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting until ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const buttonClick = async (label) => app.cmd('POST', `/element/${await element(`//button[@aria-label=${JSON.stringify(label)}]`)}/click`, {});
const project = () => state('s.currentProject.markups');

test('every markup type drawn with the mouse and the keys is taken back by one Ctrl+Z', async () => {
  await freshProject('Every markup');
  // an area to cut out of, which stays
  await tap('1');
  await clicks([200, 200], [1000, 200], [1000, 800], [200, 800]);
  await tap('\uE007');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.markups["${PAGE}"]?.[0]?.paths.length === 1`);
  await tap('\uE00C');

  const gestures = [
    ['segment', async () => { await tap('3'); await clicks([1100, 200], [1400, 300]); }],
    ['linear', async () => { await tap('2'); await clicks([1100, 400], [1300, 400], [1300, 500]); await tap('\uE007'); }],
    ['area', async () => { await tap('1'); await clicks([1100, 600], [1400, 600], [1400, 800], [1100, 800]); await tap('\uE007'); }],
    ['cut-out', async () => {
      await tap('v');
      rightClick(600, 500);
      await app.waitFor(`return [...document.querySelectorAll('[role=menuitem]')].some((b) => b.textContent.includes('Cut Out Area'))`);
      await app.cmd('POST', `/element/${await element("//button[@role='menuitem'][contains(., 'Cut Out Area')]")}/click`, {});
      await app.waitFor(`return window.__BREVANTILE_STORE__.getState().isCuttingOut`);
      await clicks([400, 400], [600, 400], [600, 600]);
      await tap('\uE007');
    }],
    ['ruler', async () => { await buttonClick('Ruler'); await clicks([1450, 300], [1450, 700]); }],
    ['count', async () => { await tap('4'); await clicks([1450, 800]); }],
    ['note', async () => {
      await tap('5');
      await clicks([1100, 850], [1400, 890]);
      const field = await element("//textarea[@placeholder='Enter your note...']");
      await app.waitFor('return document.activeElement?.tagName === "TEXTAREA"');
      await app.cmd('POST', `/element/${field}/value`, { text: 'Undo me' });
      await app.cmd('POST', `/element/${await element("//button[normalize-space()='Add Note']")}/click`, {});
      await app.waitFor(`return !document.querySelector("textarea[placeholder='Enter your note...']")`);
    }],
    ['draw', async () => { await buttonClick('Draw'); await drag([250, 850], [600, 890]); }],
    ['highlight', async () => { await buttonClick('Highlight'); await drag([700, 840], [1000, 890]); }],
    ['legend', async () => buttonClick('Toggle Legend')],
  ];
  for (const [name, draw] of gestures) {
    await tap('\uE00C');
    await app.execute('document.activeElement?.blur()');
    const before = await project();
    await draw().catch((error) => {
      throw new Error(`drawing a ${name}: ${error.message}`);
    });
    await until(async () => !isDeepStrictEqual(await project(), before), `${name} is drawn`);
    assert.notDeepEqual(await project(), before, name);
    await app.execute('document.activeElement?.blur()');
    await chord(CTRL, 'z');
    await until(async () => isDeepStrictEqual(await project(), before), `${name} is taken back`).catch(() => {});
    assert.deepEqual(await project(), before, `${name}: one Ctrl+Z puts the project back`);
  }
  await shot('takeoff-undone.png');
});

test('a markup selected from the table while off the cached picture is drawn after F', async () => {
  // a wall in the bottom-right corner, far from the area's top-left corner the view is zoomed into
  const far = { id: 'far-wall', type: 'linear', pageId: PAGE, paths: [[{ x: 1500, y: 2000 }, { x: 1750, y: 2250 }]],
    properties: { name: 'Far wall', color: '#ef4444', value: 250 * Math.SQRT2, unit: 'ft', showLengthLabel: true } };
  await app.execute('window.__BREVANTILE_STORE__.getState().addMarkup(arguments[0])', far);
  await app.execute(`const c = window.__BREVANTILE_CANVAS__; c.setView({ x: -1200, y: -1200, scale: 6 }); c.cullVisibleMarkups();`);
  const id = JSON.stringify(far.id);
  // the picture of the corner leaves the wall out
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; const g = c.graphics.get(${id}); return !!g && g.culled === true`).catch(async (error) => {
    const seen = await app.execute(`const c = window.__BREVANTILE_CANVAS__; const g = c.graphics.get(${id}); return { has: !!g, culled: g?.culled, cullable: g?.cullable, view: c.viewState(), taken: c.snapshot?.taken }`);
    throw new Error(`${error.message.slice(0, 80)}: ${JSON.stringify(seen)}`);
  });
  const row = await element(`//tr[@data-markup-id=${id}]/td[normalize-space()='Far wall']`);
  await app.cmd('POST', `/element/${row}/click`, {});
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().selectedMarkupIds.includes(${id})`);
  await app.execute('document.activeElement?.blur()');
  await tap('f');
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; return c.viewState().scale < 1`);
  const drawn = await app.execute(`const c = window.__BREVANTILE_CANVAS__; const g = c.graphics.get(arguments[0]);
    const labels = [...(c.labelKeys.get(arguments[0]) ?? [])].map((k) => c.labels.get(k));
    return { live: g.parent === c.liveLayer, culled: g.culled, visible: g.visible, labels: labels.map((l) => [l.parent === c.liveLayer, l.culled]) };`, far.id);
  assert.deepEqual(drawn, { live: true, culled: false, visible: true, labels: drawn.labels.map(() => [true, false]) });
  assert.ok(drawn.labels.length > 0, 'the wall has its length label');
  await shot('takeoff-selected-after-fit.png');
});

test('a click and then a Shift press close a smart box, Shift after two corners and Ctrl only place corners, and a flat box says why it is not kept', async () => {
  await showView();
  await tap('\uE00C');
  await tap('1');
  const areas = async () => (await byType('area')).length;
  const before = await areas();
  // one corner, then the opposite one with Shift held, pressed as a user does
  // in the free strip right of the count and the note
  await clicks([1800, 100]);
  await keys({ type: 'keyDown', value: SHIFT });
  await mouse([moveTo(1580, 280), moveTo(1560, 300)]);
  await shot('takeoff-smart-box-shift.png');
  await mouse([{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
  await keys({ type: 'keyUp', value: SHIFT });
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.markups["${PAGE}"].filter((m) => m.type === 'area').length === ${before + 1}`);
  const box = (await byType('area')).at(-1);
  assert.deepEqual(box.paths, [[{ x: 1800, y: 100 }, { x: 1560, y: 100 }, { x: 1560, y: 300 }, { x: 1800, y: 300 }]]);

  // with two corners down Shift is the snap's key only, and Ctrl is no box key: their presses are corners of a polygon
  await clicks([1560, 400]);
  await keys({ type: 'keyDown', value: CTRL });
  await clicks([1800, 400]);
  await keys({ type: 'keyUp', value: CTRL });
  await keys({ type: 'keyDown', value: SHIFT });
  await clicks([1800, 640]);
  await keys({ type: 'keyUp', value: SHIFT });
  await tap('\uE007');
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.markups["${PAGE}"].filter((m) => m.type === 'area').length === ${before + 2}`);
  assert.equal((await byType('area')).at(-1).properties.value, (240 * 240) / 2);

  // a box of two corners on one line has no area: not kept, and a notice says so
  await clicks([1560, 800]);
  await keys({ type: 'keyDown', value: SHIFT });
  await clicks([1800, 800]);
  await keys({ type: 'keyUp', value: SHIFT });
  await app.waitFor(`return document.body.textContent.includes('Shape not kept') && document.body.textContent.includes('Its corners enclose no area.')`);
  assert.equal(await areas(), before + 2);
  await shot('takeoff-flat-box-notice.png');
  await tap('\uE00C');
});

test('a long item name in the legend ends in an ellipsis clear of its quantity', async () => {
  await tap('\uE00C');
  await tap('v');
  const name = 'Gypsum board partition, type 3A, full height to structure';
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    const area = s.currentProject.markups[arguments[0]].find((m) => m.type === 'area');
    s.updateMarkup(area.id, { name: arguments[1] });
    s.addMarkup({ id: 'e2e-legend', type: 'legend', pageId: arguments[0], paths: [[{ x: 1150, y: 900 }, { x: 1450, y: 900 }, { x: 1450, y: 1200 }, { x: 1150, y: 1200 }]],
      properties: { title: 'Legend', showTitle: true, fontSize: 12, color: '#000000', backgroundColor: '#ffff00', alpha: 0.9, hidden: false } });`, PAGE, name);
  const layout = () => app.execute(`const c = window.__BREVANTILE_CANVAS__;
    const names = c.labels.get('e2e-legend-names'); const vals = c.labels.get('e2e-legend-vals');
    if (!names?.visible || !vals?.visible) return null;
    const n = names.getBounds(); const v = vals.getBounds();
    return { names: names.text.split('\\n'), right: n.x + n.width, left: v.x };`);
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; return !!c.labels.get('e2e-legend-names')?.visible`);
  const drawn = await layout();
  assert.ok(drawn.names.some((line) => line.endsWith('…') && name.startsWith(line.slice(0, -1))), `the long name is cut short: ${drawn.names}`);
  assert.ok(drawn.right < drawn.left, `the names end at ${drawn.right}, left of the quantities at ${drawn.left}`);
  await shot('takeoff-legend-long-name.png');
});
