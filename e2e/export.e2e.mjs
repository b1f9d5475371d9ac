// The marked-up PDF export in the real window: pages chosen in the dialog,
// the output file picked in the save dialog, and the PDF read back with MuPDF.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openPlanProject, startApp, stopApp, ui } from './app_ui.mjs';
import { answerDialog } from './file_dialogs.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const DOC = 'e2e-export';

let driverLog = '';
let session;
let app;
let dir;
let state;
let shot;
let clickOn;
let element;

/** The RGB of one pixel of a page drawn by MuPDF at 72 dpi (one pixel per point). */
function pixelAt(pdf, page, x, y) {
  const ppm = path.join(dir, `page-${page}.ppm`);
  execFileSync('mutool', ['draw', '-q', '-r', '72', '-o', ppm, pdf, String(page)]);
  const data = readFileSync(ppm);
  // P6 header: magic, width, height, maxval, each ended by whitespace
  const fields = data.toString('latin1', 0, 64).split(/\s+/);
  const width = Number(fields[1]);
  const headerLength = data.indexOf(Buffer.from(fields[3] + '\n', 'latin1'), 2) + fields[3].length + 1;
  const at = headerLength + (y * width + x) * 3;
  return [data[at], data[at + 1], data[at + 2]];
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-export-'));
  const pages = Array.from({ length: 5 }, (_, i) => ({ width: 612, height: 792, content: `BT /F1 20 Tf 72 720 Td (Sheet ${i + 1}) Tj ET` }));
  const file = writePdf(path.join(dir, 'plan.pdf'), { pages });
  session = await startApp((t) => { driverLog += t; });
  app = session.app;
  ({ state, shot, clickOn, element } = ui(app));
  await openPlanProject(app, { doc: DOC, file, pages: 5, name: 'Tower/Job' });
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.toggleLegend();
    const count = (id, page, x) => ({ id, type: 'count', pageId: '${DOC}:' + page, paths: [[{ x, y: 900 }, { x: x + 150, y: 900 }, { x: x + 300, y: 900 }]],
      properties: { name: 'Outlets', color: '#ff0000', count: 3, symbolSize: 20, scaleWithZoom: false } });
    s.addMarkup(count('c0', 0, 900));
    s.addMarkup(count('c3', 3, 900));`);
});

after(() => stopApp(session, 'export-webdriver.log', driverLog));

test('three pages exported through the dialog carry the legend and the count on the page', async () => {
  const before = await state('JSON.stringify(s.currentProject.markups)');
  await clickOn("//button[@title='Export PDF']");
  await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Export PDF"]')`);
  await clickOn("//label[contains(., 'Custom Range')]/input");
  await app.cmd('POST', `/element/${await element("//input[@aria-label='Page range']")}/value`, { text: '1-3' });
  await shot('export-dialog.png');
  await clickOn("//button[normalize-space()='Export']");
  const out = path.join(dir, 'marked.pdf');
  await answerDialog('Save', out);
  await app.waitFor(`return document.body.textContent.includes('Export successful!')`, 30000);
  assert.equal(await app.execute(`return !!document.querySelector('[role=dialog][aria-label="Export PDF"]')`), false);

  assert.match(execFileSync('mutool', ['info', out], { encoding: 'utf8' }), /Pages: 3/);
  const text = execFileSync('mutool', ['draw', '-q', '-F', 'txt', '-o', '-', out, '1'], { encoding: 'utf8' });
  assert.match(text, /Outlets/);
  assert.match(text, /3 Ct/);
  // the first symbol sits at world (900, 900): 300 pt from the page's top left
  const [r, g, b] = pixelAt(out, 1, 300, 300);
  assert.ok(r > 200 && g < 80 && b < 80, `the count symbol is drawn red on page 1, found ${[r, g, b]}`);
  const [r2, g2, b2] = pixelAt(out, 2, 300, 300);
  assert.ok(r2 > 240 && g2 > 240 && b2 > 240, 'page 2 has no markup there');
  assert.equal(await state('JSON.stringify(s.currentProject.markups)'), before, 'the project is not changed by the export');
});

test('a range beyond the document is refused with its reason, and the dialog keeps its choices', async () => {
  await clickOn("//button[@title='Export PDF']");
  await app.execute(`const input = document.querySelector("input[aria-label='Page range']");
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(input, ''); input.dispatchEvent(new Event('input', { bubbles: true }));`);
  await app.cmd('POST', `/element/${await element("//input[@aria-label='Page range']")}/value`, { text: '8-12' });
  await clickOn("//button[normalize-space()='Export']");
  await answerDialog('Save', path.join(dir, 'none.pdf'));
  await app.waitFor(`return document.body.textContent.includes('Export failed: No pages to export')`, 15000);
  assert.equal(await app.execute(`return !!document.querySelector('[role=dialog][aria-label="Export PDF"]')`), true, 'the dialog stays open');
  assert.equal(await app.execute(`return document.querySelector("input[aria-label='Page range']").value`), '8-12');
  await clickOn("//button[normalize-space()='Cancel']");
});
