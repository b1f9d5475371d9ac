// Priced items in the real window: a count priced with a formula listed in
// the markup table, a template saved, exported through the save dialog,
// imported through the open dialog and applied to a count on another page,
// and an area priced with a built-in template. Screenshots of the table and
// of the template library go to the artefacts folder.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fixView, KEY, openPlanProject, startApp, stopApp, ui } from './app_ui.mjs';
import { answerDialog } from './file_dialogs.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const DOC = 'e2e-items';
const VIEW = 0.5;
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const userTemplatesFile = path.join(process.env.XDG_DATA_HOME, 'com.brevantile.brevantile', 'templates.json');

let driverLog = '';
let session;
let app;
let dir;
let screen;
let state;
let shot;
let mouse;
let tap;

const { ENTER, ESCAPE, PAGE_DOWN } = KEY;
const pageMarkups = (page) => state(`s.currentProject.markups[${JSON.stringify(page)}] ?? []`);
const clickAt = ([x, y]) => [{ type: 'pointerMove', duration: 0, ...screen(x, y) }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
const clicks = (...points) => mouse(points.flatMap(clickAt));

async function element(xpath) {
  await app.waitFor(`return !!document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`);
  const found = await app.cmd('POST', '/element', { using: 'xpath', value: xpath });
  return Object.values(found)[0];
}
const press = async (xpath) => app.cmd('POST', `/element/${await element(xpath)}/click`, {});
const railButton = (label) => `//nav[@aria-label='Sidebar']//button[@aria-label='${label}']`;
const card = (name) => `//article[contains(@class,'template-card')][.//h3[normalize-space()=${JSON.stringify(name)}]]`;
const userTemplates = () => JSON.parse(readFileSync(userTemplatesFile, 'utf8'));

/** Waits for the core to have written the user templates file as expected. */
async function userTemplatesBecome(ids) {
  for (let i = 0; i < 100 && JSON.stringify(userTemplates().map((t) => t.id)) !== JSON.stringify(ids); i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(userTemplates().map((t) => t.id), ids);
}
const noticeShows = (text) => app.waitFor(`return document.body.textContent.includes(${JSON.stringify(text)})`);

/** The cells' texts of the table row of a markup, empty cells left out. */
const rowTexts = (id) =>
  app.execute(`const row = document.querySelector('tr[data-markup-id="${id}"]');
    return row ? [...row.querySelectorAll('td')].map((td) => td.textContent).filter((t) => t !== '') : null;`);

async function showPage(page) {
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0 && window.__BREVANTILE_STORE__.getState().currentPageId === '${page}'`, 20000);
  screen = await fixView(app, VIEW);
}

async function drawCount(page, ...points) {
  const before = (await pageMarkups(page)).length;
  await tap('4');
  assert.equal(await state('s.activeTool'), 'count');
  await clicks(...points);
  await tap(ESCAPE);
  await app.waitFor(`return (window.__BREVANTILE_STORE__.getState().currentProject.markups['${page}'] ?? []).length === ${before + 1}`);
  return (await pageMarkups(page)).at(-1);
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-templates-'));
  const sheet = { width: 612, height: 792, content: '0 0 0 RG 4 w 36 36 540 720 re S' };
  const file = writePdf(path.join(dir, 'plan.pdf'), { pages: [sheet, sheet] });
  session = await startApp((text) => { driverLog += text; });
  app = session.app;
  ({ state, shot, mouse, tap } = ui(app));
  await openPlanProject(app, { doc: DOC, file, pages: 2, name: 'Items' });
  await showPage(`${DOC}:0`);
});

after(() => stopApp(session, 'templates-webdriver.log', driverLog));

let outlets;

test('a count priced with a formula and a unit price shows its row in the markup table', async () => {
  outlets = await drawCount(`${DOC}:0`, [300, 300], [400, 300], [500, 300]);
  assert.equal(outlets.properties.count, 3);
  // what the properties panel writes for the item
  await app.execute(`window.__BREVANTILE_STORE__.getState().updateMarkup('${outlets.id}', { name: 'Outlets', formula: 'qty*2', unitCost: 1.5, group: 'Electrical' })`);
  await app.waitFor(`return document.querySelector('tr[data-markup-id="${outlets.id}"]')?.textContent.includes('Outlets')`);
  assert.deepEqual(await rowTexts(outlets.id), ['Outlets', '6.00 ea', '$1.50', '$9.00']);
  assert.equal(await app.execute('return document.querySelector("#bottom-panel .markup-count").textContent'), '1 Markups');
  assert.equal(await app.execute('return document.querySelector("#markup-table tr.group-row").textContent'), 'Electrical (1)');
  await shot('templates-table.png');
});

test('a template saved from the count is exported, imported again and applied to a count on another page', async () => {
  const [markup] = await pageMarkups(`${DOC}:0`);
  // what the properties panel's "Save as Template" hands over
  assert.equal(
    await app.executeAsync(`const done = arguments[arguments.length - 1];
      const s = window.__BREVANTILE_STORE__.getState();
      s.addTemplate({ id: crypto.randomUUID(), name: 'Outlet Box', toolType: 'count', properties: { ...arguments[0] } }).then(done);`, markup.properties),
    true,
  );
  const [saved] = userTemplates();
  assert.equal(saved.name, 'Outlet Box');
  assert.equal('count' in saved.properties, false, 'the measured count stays with the markup');

  await press(railButton('Templates'));
  await element(card('Outlet Box'));
  await element(card('Drywall - Full System'));
  await shot('templates-library.png');

  const exported = path.join(dir, 'outlet_box.template.json');
  await press(`${card('Outlet Box')}//button[@aria-label='Export template']`);
  await answerDialog('Save', exported);
  await noticeShows('Template exported');
  assert.equal(JSON.parse(readFileSync(exported, 'utf8')).id, saved.id);

  await press(`${card('Outlet Box')}//button[@aria-label='Delete template']`);
  await app.waitFor(`return !document.querySelector('[data-template-id="${saved.id}"]')`);
  await userTemplatesBecome([]);

  await press("//button[normalize-space()='Import']");
  await answerDialog('Import Template', exported, { opening: true });
  await noticeShows('Template imported');
  await element(card('Outlet Box'));
  await userTemplatesBecome([saved.id]);

  await press(railButton('Tools'));
  await tap(PAGE_DOWN);
  await showPage(`${DOC}:1`);
  const plain = await drawCount(`${DOC}:1`, [300, 600], [400, 600]);
  await app.waitFor(`return !!document.querySelector('tr[data-markup-id="${plain.id}"]')`);
  await press(`//tr[@data-markup-id='${plain.id}']/td[2]`);
  assert.deepEqual(await state('s.selectedMarkupIds'), [plain.id]);
  // what "Choose Template" does for the selected count
  await app.execute(`window.__BREVANTILE_STORE__.getState().setTemplateApplyMode({ type: 'selection', toolType: 'count' })`);
  await press(railButton('Templates'));
  await element("//h2[normalize-space()='Choose count Template']");
  await press(`${card('Outlet Box')}//button[normalize-space()='Apply to Selection']`);
  await noticeShows('Template applied to 1 item');

  const [applied] = await pageMarkups(`${DOC}:1`);
  assert.equal(applied.properties.count, 2);
  assert.deepEqual([applied.properties.name, applied.properties.formula, applied.properties.unitCost], ['Outlets', 'qty*2', 1.5]);
  await app.waitFor(`return document.querySelector('tr[data-markup-id="${plain.id}"]')?.textContent.includes('Outlets')`);
  assert.deepEqual(await rowTexts(plain.id), ['Outlets', '4.00 ea', '$1.50', '$6.00']);
});

test('an area drawn with the built-in drywall template is priced by its area with waste', async () => {
  await press(railButton('Templates'));
  await press(`${card('Drywall - Full System')}//button[normalize-space()='Use Template']`);
  await app.waitFor('return window.__BREVANTILE_STORE__.getState().activeTool === "area"');
  await showPage(`${DOC}:1`);
  // 20 ft by 12 ft at 54 world units per foot
  await clicks([200, 200], [200 + 20 * 54, 200], [200 + 20 * 54, 200 + 12 * 54], [200, 200 + 12 * 54]);
  await tap(ENTER);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.markups['${DOC}:1'].some((m) => m.type === 'area')`);
  const area = (await pageMarkups(`${DOC}:1`)).find((m) => m.type === 'area');
  assert.equal(area.properties.value, 20 * 54 * 12 * 54);
  // 240 ft² with 12% waste, rounded up: 269 ft² at $1.25
  await app.waitFor(`return !!document.querySelector('tr[data-markup-id="${area.id}"]')`);
  assert.deepEqual(await rowTexts(area.id), ['Drywall Coverage', '269.00 ft²', '$1.25', '$336.25']);
  const groups = await app.execute('return [...document.querySelectorAll("#markup-table tr.group-row")].map((r) => r.textContent)');
  assert.deepEqual(groups, ['Electrical (1)', 'Drywall & Carpentry (1)']);
  await shot('templates-priced.png');
  assert.ok(existsSync(path.join(artifacts, 'templates-library.png')));
});
