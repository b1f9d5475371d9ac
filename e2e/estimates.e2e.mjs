// The takeoff priced in the real window: the estimates view, its CSV, the
// estimate dialog filled in and kept as the default, and the PDF report and
// the workbook read back. The file dialogs are the real GTK ones.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { answerDialog, dialogShows } from './file_dialogs.mjs';
import { writePdf } from './pdf_fixtures.mjs';
import { startApp, stopApp } from './app_ui.mjs';

const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const ExcelJS = createRequire(fileURLToPath(new URL('../frontend/', import.meta.url)))('exceljs');
const ELEMENT = 'element-6066-11e4-a52f-4a5d6aa3a2ab';
const DOC = 'e2e-estimate';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(condition, what, timeoutMs = 10000) {
  for (const end = Date.now() + timeoutMs; !condition(); await sleep(100)) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
  }
}

let driverLog = '';
let driver;
let app;
let dir;

const scale = (pixelsPerFoot) => ({ id: `s${pixelsPerFoot}`, name: `${pixelsPerFoot} px/ft`, category: 'custom', pixelsPerFoot, displayUnit: 'ft' });
const square = (side) => [[{ x: 100, y: 100 }, { x: 100 + side, y: 100 }, { x: 100 + side, y: 100 + side }, { x: 100, y: 100 + side }]];

// 200 ft² at 54 px/ft on the first sheet and 100 ft² at 108 px/ft on the
// second, one item; four doors with hinges; a wall priced by formula.
const MARKUPS = [
  {
    id: 'slab', type: 'area', pageId: `${DOC}:0`, paths: square(54 * Math.sqrt(200)),
    properties: { value: 54 * 54 * 200, unit: 'ft²', recordingGroupId: 'slab', name: 'Concrete Slab', unitCost: 6.5, wastePercent: 10, group: 'Concrete', color: '#1e88e5' },
  },
  { id: 'slab-2', type: 'area', pageId: `${DOC}:1`, paths: square(1080), properties: { value: 108 * 108 * 100, unit: 'ft²', recordingGroupId: 'slab', color: '#1e88e5' } },
  {
    id: 'doors', type: 'count', pageId: `${DOC}:0`, paths: [[{ x: 10, y: 10 }, { x: 20, y: 10 }, { x: 30, y: 10 }, { x: 40, y: 10 }]],
    properties: { count: 4, name: 'Doors', unitCost: 350, markupPercent: 20, group: 'Openings', color: '#e53935', subItems: [{ id: 'h', name: 'Hinge', quantityFormula: 'qty * 3', unit: 'ea', unitPrice: 12.5 }] },
  },
  {
    id: 'wall', type: 'linear', pageId: `${DOC}:1`, paths: [[{ x: 0, y: 500 }, { x: 108 * 120, y: 500 }]],
    properties: { value: 108 * 120, unit: 'ft', name: '=Wall base', formula: 'qty * 2', unitCost: 0, group: 'Walls', color: '#43a047' },
  },
];

const state = (expression) => app.execute(`const s = window.__BREVANTILE_STORE__.getState(); return ${expression};`);

async function shot(name) {
  // The snapshot is of the last painted frame: let the latest change reach the screen first.
  await app.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  await sleep(200);
  writeFileSync(path.join(artifacts, name), Buffer.from(await app.screenshot(), 'base64'));
}

async function find(xpath, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      const ref = await app.cmd('POST', '/element', { using: 'xpath', value: xpath });
      return ref[ELEMENT] ?? Object.values(ref)[0];
    } catch (error) {
      if (Date.now() > until) {
        await shot('estimates-failure.png').catch(() => {});
        throw new Error(`no element ${xpath}: ${error.message}`);
      }
      await sleep(100);
    }
  }
}

const button = (label) => `//button[normalize-space()='${label}' or @aria-label='${label}' or strong[normalize-space()='${label}']]`;
const field = (label) => `//label[span[normalize-space()='${label}']]//*[self::input or self::textarea]`;
const click = async (xpath) => app.cmd('POST', `/element/${await find(xpath)}/click`, {});
const type = async (label, text) => app.cmd('POST', `/element/${await find(field(label))}/value`, { text });
const shows = (text, timeoutMs) => app.waitFor(`return document.body.textContent.includes(${JSON.stringify(text)})`, timeoutMs);
const summary = () => app.execute(`return document.querySelector('.estimates-summary')?.textContent`);
// Amounts as the window's own locale writes them (its digit grouping is the platform's).
let money;

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-estimates-'));
  const sheet = { width: 612, height: 792, content: '0 0 0 RG 2 w 36 36 540 720 re S' };
  writePdf(path.join(dir, 'plans.pdf'), { pages: [sheet, sheet] });
  // A 600 × 200 pixel logo, drawn by MuPDF from a page of that size.
  writePdf(path.join(dir, 'logo.pdf'), { pages: [{ width: 600, height: 200, content: '0.1 0.3 0.8 rg 0 0 600 200 re f 1 g 40 40 520 120 re f' }] });
  execFileSync('mutool', ['draw', '-q', '-r', '72', '-o', path.join(dir, 'logo.png'), path.join(dir, 'logo.pdf'), '1']);

  ({ driver, app } = await startApp((text) => { driverLog += text; }));
  assert.deepEqual(await app.invoke('open_file', { id: DOC, path: path.join(dir, 'plans.pdf') }), { ok: true, value: 2 });
  await app.execute(
    `const s = window.__BREVANTILE_STORE__.getState();
     s.createProject('Harbour', [{ id: '${DOC}', name: 'plans.pdf', pageCount: 2, url: '', fileSize: 0, path: arguments[0] }]);
     s.setShowWelcomeModal(false);
     s.setCurrentPageId('${DOC}:0');
     s.setPageScale('${DOC}:0', arguments[1]);
     s.setPageScale('${DOC}:1', arguments[2]);
     for (const m of arguments[3]) s.addMarkup(m);`,
    path.join(dir, 'plans.pdf'), scale(54), scale(108), MARKUPS,
  );
});

after(() => stopApp({ driver, app }, 'estimates-webdriver.log', driverLog));

test('the estimates view prices the takeoff, collapsing the sidebar', async () => {
  const format = await app.execute(
    `const f = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: true });
     return Object.fromEntries(arguments[0].map((n) => [n, '$' + f.format(n)]));`,
    [0, 150, 318, 1830, 2145, 3975, 4293],
  );
  money = (n) => format[n];
  await click(button('Estimates'));
  await find("//main[@id='estimates-view']//h2[normalize-space()='Estimates Summary']");
  assert.equal(await state('s.sidebarCollapsed'), true);
  // Slab 300 ft² × 6.50 + 10 % = 2,145; doors 4 × 350 + 20 % + 12 hinges × 12.50 = 1,830.
  assert.equal(await summary(), `Harbour • 3 items • Grand Total: ${money(3975)}`);
  await click("//tr[@data-row-id='doors']//button[@aria-label='Show sub-items']");
  await find("//tr[contains(@class,'estimate-sub-row')][contains(., 'Hinge')]");
  const cells = await app.execute(`return [...document.querySelectorAll('tbody tr')].map((r) => r.textContent.trim())`);
  assert.deepEqual(cells, [
    `CONCRETE (1)${money(2145)}`, `Concrete Slab300 ft²$6.50${money(2145)}`,
    `OPENINGS (1)${money(1830)}`, `Doors4 ea$350.00${money(1830)}`, `Sub Hinge12 ea$12.50${money(150)}`,
    `WALLS (1)${money(0)}`, `=Wall base240 ft-${money(0)}`,
  ]);
  await shot('estimates-view.png');
});

test('the CSV export writes the visible columns with the group, formula-like text kept inert', async () => {
  const file = path.join(dir, 'Harbour_Estimates.csv');
  const clicked = Date.now();
  await click(button('Export to CSV'));
  await until(() => dialogShows('Save'), 'the save dialog', 60000);
  // A figure, not a bound: the session's first file dialog.
  console.log(`[figure] first save dialog of the session shown ${Date.now() - clicked} ms after the click`);
  await answerDialog('Save', file);
  await until(() => existsSync(file) && readFileSync(file, 'utf8').length > 0, `${file} written`);
  assert.equal(
    readFileSync(file, 'utf8'),
    '\uFEFF' +
      [
        'Group,Name,Quantity,Unit,Unit Price,Total',
        'Concrete,Concrete Slab,300,ft²,6.5,2145',
        // The item's own total; its hinges follow on their own line.
        'Openings,Doors,4,ea,350,1680',
        'Openings,  ↳ Hinge,12,ea,12.5,150',
        "Walls,'=Wall base,240,ft,0,0",
      ].join('\n'),
  );
});

test('the dialog is filled in, kept as the default, and the PDF report says what the view says', async () => {
  await click(button('Prepare Estimate/Quote'));
  await find("//*[@role='dialog']//h2[normalize-space()='Business Info']", 15000);
  assert.equal(await app.execute(`return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Continue').disabled`), true);
  await shot('estimate-dialog-first-use.png');
  await type('Company Name', 'Harbour Builders');
  await type('Address', '12 Quay St');
  await type('City', 'Portsea');
  await type('State', 'ME');
  await type('Zip', '04101');
  await type('Phone', '555-0188');
  await type('Standard Tax Rate (%)', '8');
  await click(button('Add'));
  await answerDialog('Choose Company Logo', path.join(dir, 'logo.png'), { opening: true });
  await shows('Company logo added.');
  await find("//img[@alt='Company logo']");
  await shot('estimate-dialog-business.png');
  await click(button('Continue'));
  await find("//*[@role='dialog']//h2[normalize-space()='Job Details']");
  await shows('Business information saved as default.');
  const settings = (await app.invoke('get_all_settings')).value;
  assert.deepEqual(
    ['name', 'city', 'tax', 'logo.width', 'logo.height', 'logo.mime'].map((k) => settings[`est.co.${k}`]),
    ['Harbour Builders', 'Portsea', '8', '600', '200', 'image/png'],
  );

  await type('Client Name', 'Ann Client');
  await type('Project Description', 'Ground floor slab and openings');
  await click(`//label[span[normalize-space()='Include Tax']]/input`);
  await shot('estimate-dialog-job.png');
  await click(button('Continue'));
  await find("//*[@role='dialog']//h2[normalize-space()='Export Estimate']");
  await shot('estimate-dialog-export.png');
  // The job details are the project's now, and the view taxes as the report will.
  assert.equal(await summary(), `Harbour • 3 items • Subtotal: ${money(3975)} • Tax: ${money(318)} • Total: ${money(4293)}`);

  const number = await state('s.currentProject.jobInfo.estimateNumber');
  const file = path.join(dir, `Estimate-${number}.pdf`);
  const clicked = Date.now();
  await click(button('Export Professional PDF'));
  await until(() => dialogShows('Save Professional Estimate'), 'the save dialog', 60000);
  // A figure, not a bound: the save dialog of the session's first report.
  console.log(`[figure] save dialog of the first report shown ${Date.now() - clicked} ms after the click`);
  await answerDialog('Save Professional Estimate', file);
  await shows('Estimate PDF generated successfully!', 30000);
  await app.waitFor(`return !document.querySelector('[role=dialog]')`);
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  for (const expected of ['Harbour Builders', 'Ann Client', 'Concrete Slab', 'Doors', '=Wall base', '$2,145.00', '$1,830.00', '$318.00', '$4,293.00', number]) {
    assert.ok(text.includes(expected), `the report shows ${expected}:\n${text}`);
  }
});

test('the defaults bring the dialog straight to the job; the workbook holds the same numbers', async () => {
  await click(button('Prepare Estimate/Quote'));
  await find("//*[@role='dialog']//h2[normalize-space()='Job Details']", 15000);
  assert.equal(await app.execute(`return document.querySelector('[role=dialog] input[type=text]').value`), await state('s.currentProject.jobInfo.estimateNumber'));
  await click(button('Continue'));
  const file = path.join(dir, 'estimate.xlsx');
  await click(button('Export Excel Template'));
  await answerDialog('Save Excel Template', file);
  await shows('Excel estimate exported successfully!', 30000);

  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.readFile(file);
  const sheet = workbook.getWorksheet('Estimate');
  const at = (address) => sheet.getCell(address).value;
  assert.deepEqual([at('B5'), at('D2'), at('D3'), at('B7'), at('B12')], ['ESTIMATE', 'Harbour Builders', '12 Quay St, Portsea, ME 04101', 'Ann Client', 'Ground floor slab and openings']);
  const [logo] = sheet.getImages();
  assert.deepEqual(logo.range.ext, { width: 150, height: 50 });
  // Merged cells are read once, from their first cell.
  const rows = [];
  sheet.eachRow((row, n) => {
    if (n < 15) return;
    const cells = ['B', 'C', 'D', 'E'].map((c) => row.getCell(c)).filter((cell) => cell.type !== ExcelJS.ValueType.Merge);
    rows.push(cells.map((cell) => cell.value ?? null));
  });
  assert.deepEqual(rows, [
    ['DESCRIPTION', 'QTY', 'UNIT PRICE', 'TOTAL'],
    ['CONCRETE'],
    ['Concrete Slab', 300, 6.5, 2145],
    ['OPENINGS'],
    ['Doors', 4, 350, 1830],
    ['WALLS'],
    ['=Wall base', 240, 0, 0],
    [null, null, 'SUBTOTAL:', 3975],
    [null, null, 'TAX (8%):', 318],
    [null, null, 'TOTAL:', 4293],
  ]);
});
