// Pricing a count in the real window: a count drawn with the mouse, then a
// variable, a unit price and a formula typed into the properties panel. The
// panel's result line and the canvas label follow what was typed; the keys
// typed into the panel reach no shortcut. Screenshots go to the artefacts folder.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fixView, KEY, openPlanProject, startApp, stopApp, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const DOC = 'e2e-items';
const PAGE = `${DOC}:0`;
const VIEW = 0.5;
const CTRL = KEY.CTRL;

let driverLog = '';
let session;
let app;
let screen;
let state;
let mouse;
let keys;
let tap;
let shot;
let element;

const countMarkup = () => state(`(s.currentProject.markups[${JSON.stringify(PAGE)}] ?? []).find((m) => m.type === 'count') ?? null`);
const click = (x, y) => [{ type: 'pointerMove', duration: 0, ...screen(x, y) }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];

const press = async (xpath) => app.cmd('POST', `/element/${await element(xpath)}/click`, {});
const panel = (xpath) => `//section[@aria-label='Properties']${xpath}`;
const button = (name) => panel(`//button[normalize-space()='${name}' or @aria-label='${name}']`);
const field = (label) => panel(`//div[@class='prop-field'][label[normalize-space()='${label}']]/*[self::input or self::textarea]`);

const stroke = (value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }];

/** Types into a field as a user does: clicks into it, selects what it holds with Ctrl+A, then types over it. */
async function typeInto(xpath, text) {
  await app.cmd('POST', `/element/${await element(xpath)}/click`, {});
  await keys({ type: 'keyDown', value: CTRL }, ...stroke('a'), { type: 'keyUp', value: CTRL }, ...[...text].flatMap(stroke));
}

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-items-'));
  const file = writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: '0 0 0 RG 4 w 36 36 540 720 re S' }] });
  session = await startApp((text) => { driverLog += text; });
  app = session.app;
  ({ state, mouse, keys, tap, shot, element } = ui(app));
  await openPlanProject(app, { doc: DOC, file, pages: 1, name: 'Items' });
  screen = await fixView(app, VIEW);
});

after(() => stopApp(session, 'items-webdriver.log', driverLog));

test('a count priced in the properties panel with a variable, a unit price and a formula', async () => {
  await tap('4');
  await mouse([...click(400, 400), ...click(600, 400), ...click(800, 400)]);
  await tap('\uE00C');
  const drawn = await countMarkup();
  assert.equal(drawn.properties.count, 3);
  await app.execute(`window.__BREVANTILE_STORE__.getState().setSelectedMarkupIds([arguments[0]])`, drawn.id);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().sidebarView === 'properties' && !!document.querySelector('.properties-panel')`);
  const before = await state('({ snap: s.preferences.snapEnabled, mono: s.preferences.pdfMonochrome, tool: s.activeTool, dark: document.documentElement.classList.contains("dark") })');

  await press(panel("//button[@role='tab'][.='Variables']"));
  await press(button('Add'));
  await typeInto(field('Variable Name'), 'boxes');
  await typeInto(field('Value'), '4');
  await press(panel("//label[contains(@class,'prop-switch')][span='Show label']/input"));
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().isPropertiesEditing === true`);
  await shot('items-variable-open.png');
  await press(button('Save Variable'));
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().isPropertiesEditing === false`);

  await press(panel("//button[@role='tab'][.='General']"));
  await typeInto(field('Unit Price ($)'), '12.5');
  await typeInto(panel("//textarea[@aria-label='Formula']"), 'qty * [boxes] + 2');
  await app.waitFor(`return document.querySelector('.properties-panel .formula-result')?.textContent === '✓ 14.00 ea'`);

  const priced = await countMarkup();
  assert.deepEqual(
    [priced.properties.unitCost, priced.properties.formula, priced.properties.variables.map(({ name, value, unit, showLabel }) => ({ name, value, unit, showLabel }))],
    [12.5, 'qty * [boxes] + 2', [{ name: 'boxes', value: 4, unit: '', showLabel: true }]],
  );
  // every key went into the fields, none to a shortcut (s toggles snapping, m the monochrome page, d the theme)
  assert.deepEqual(await state('({ snap: s.preferences.snapEnabled, mono: s.preferences.pdfMonochrome, tool: s.activeTool, dark: document.documentElement.classList.contains("dark") })'), before);

  const label = await app.waitFor(
    `const t = window.__BREVANTILE_CANVAS__.labels.get(${JSON.stringify(priced.id + '-vars')}); return t && t.visible && t.text;`,
  );
  assert.equal(label, 'boxes: 4');
  await app.execute('document.activeElement?.blur()');
  await shot('items-properties.png');
});
