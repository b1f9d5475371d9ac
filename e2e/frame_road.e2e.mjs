// The main window's road in the real program: a new project with two
// drawings, the page list, renaming and hiding pages, saving to a .bvx
// through the save dialog, opening it at start-up and from a second start,
// a failed upload, and lazy thumbnails on a long document. The file dialogs
// are real GTK dialogs, answered by typing into them with xdotool.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { writePdf } from './pdf_fixtures.mjs';
import { stopApp } from './app_ui.mjs';
import { Driver, Session } from './webdriver.mjs';
import { answerDialog } from './file_dialogs.mjs';

const binary = process.env.BREVANTILE_BINARY;
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const ELEMENT = 'element-6066-11e4-a52f-4a5d6aa3a2ab';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let driverLog = '';
let driver;
let dir;
const fixtures = {};

// Letter sheets with one line of text each.
function sheets(count) {
  return Array.from({ length: count }, (_, i) => ({
    width: 612,
    height: 792,
    content: `BT /F1 48 Tf 72 700 Td (Sheet ${i + 1}) Tj ET 72 72 468 560 re S`,
  }));
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brevantile-frame-'));
  fixtures.plans = writePdf(path.join(dir, 'plans.pdf'), { pages: sheets(3), outline: [['Ground Floor', 0], ['Roof Plan', 2]] });
  fixtures.details = writePdf(path.join(dir, 'details.pdf'), { pages: sheets(2), outline: [['Details', 1]] });
  fixtures.long = writePdf(path.join(dir, 'long.pdf'), { pages: sheets(300) });
  fixtures.corrupt = path.join(dir, 'corrupt.pdf');
  writeFileSync(fixtures.corrupt, '%PDF-1.4\nthis is not a document\n');
  driver = await Driver.start(process.env, (text) => { driverLog += text; });
});

after(() => stopApp({ driver }, 'frame-webdriver.log', driverLog));

async function openApp(args = []) {
  const session = await Session.create(driver, binary, ['--automation', ...args]);
  await session.waitFor('return document.readyState === "complete" && !!window.__BREVANTILE_STORE__');
  return session;
}

function state(app, expression) {
  return app.execute(`const s = window.__BREVANTILE_STORE__.getState(); return ${expression};`);
}

/** The driver's reference to the element, as it hands it out. */
async function findRef(app, xpath, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await app.cmd('POST', '/element', { using: 'xpath', value: xpath });
    } catch (error) {
      if (Date.now() > until) {
        // What the window showed instead helps more than the message.
        const shot = await app.screenshot().catch(() => null);
        if (shot) writeFileSync(path.join(artifacts, 'frame-failure.png'), Buffer.from(shot, 'base64'));
        throw new Error(`no element ${xpath}: ${error.message}`);
      }
      await sleep(100);
    }
  }
}

async function find(app, xpath, timeoutMs) {
  const ref = await findRef(app, xpath, timeoutMs);
  return ref[ELEMENT] ?? Object.values(ref)[0];
}

async function click(app, xpath) {
  await app.cmd('POST', `/element/${await find(app, xpath)}/click`, {});
}

async function type(app, xpath, text) {
  const id = await find(app, xpath);
  await app.cmd('POST', `/element/${id}/value`, { text });
}

// Replaces the field's text by selecting it all first: clearing would blur
// the field, and leaving a rename field ends the rename.
async function retype(app, xpath, text) {
  const id = await find(app, xpath);
  await app.cmd('POST', `/element/${id}/value`, { text: '\uE009a' });
  await app.cmd('POST', `/element/${id}/value`, { text });
}

/** Double-clicks until the rename field shows: a press too soon after the last one counts as a third click. */
async function startRename(app, xpath) {
  for (let attempt = 0; ; attempt++) {
    await pointerAt(app, xpath, 2);
    try {
      return await find(app, "//input[@aria-label='New name']", 1500);
    } catch (error) {
      if (attempt === 3) throw error;
      await sleep(800);
    }
  }
}

/** Moves the pointer over an element (hover buttons show) and double-clicks when asked. */
async function pointerAt(app, xpath, clicks = 0) {
  const origin = await findRef(app, xpath);
  const actions = [{ type: 'pointerMove', duration: 0, origin, x: 0, y: 0 }];
  for (let i = 0; i < clicks; i++) actions.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  await app.cmd('DELETE', '/actions');
}

const button = (label) => `//button[normalize-space()='${label}' or @aria-label='${label}']`;

async function choosePdf(app, file) {
  await click(app, "//button[contains(normalize-space(), 'Click to select PDF files')]");
  await answerDialog('Open', file);
  await find(app, `//li[@title='${file}']`);
}

function runProgram(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env: process.env, stdio: 'ignore' });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('second start did not end')); }, 10000);
    child.once('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

const pageNames = (app) => app.execute(
  `return [...document.querySelectorAll('[id^="page-item-"] .page-name')].map((e) => e.textContent);`);

let savedFile;

test('a new project with two drawings is listed, renamed, hidden and saved through the save dialog', async () => {
  const app = await openApp();
  await app.closeAfter(async () => {
    await find(app, "//h2[normalize-space()='Recent Projects']");
    await click(app, button('New Project'));
    await type(app, "//input[@placeholder='e.g. Residential Complex B']", 'Harbour Tower');
    await click(app, button('Next'));
    await choosePdf(app, fixtures.plans);
    await choosePdf(app, fixtures.details);
    await click(app, button('Create with 2 Files'));
    savedFile = path.join(dir, 'Harbour Tower.bvx');
    await answerDialog('Save', path.join(dir, 'Harbour Tower'));
    await app.waitFor(`return window.__BREVANTILE_STORE__.getState().projectFilePath`);
    assert.equal(await state(app, 's.projectFilePath'), savedFile, '.bvx is appended to the typed name');
    assert.ok(existsSync(savedFile));

    await click(app, button('Pages'));
    await app.waitFor(`return document.querySelectorAll('[id^="page-item-"]').length === 5`);
    // pages the outline does not name take their first text line once the text is read
    const named = ['Ground Floor', 'Sheet 2', 'Roof Plan', 'Sheet 1', 'Details'];
    await app.waitFor(`return JSON.stringify([...document.querySelectorAll('[id^="page-item-"] .page-name')].map((e) => e.textContent)) === ${JSON.stringify(JSON.stringify(named))}`, 30000);
    const docs = await app.execute(`return [...document.querySelectorAll('.document-name')].map((e) => e.textContent)`);
    assert.deepEqual(docs, ['plans.pdf', 'details.pdf']);

    const [plansId] = await state(app, 's.currentProject.pdfs.map((p) => p.id)');
    const row = `//*[@id='page-item-${plansId}:1']`;
    await pointerAt(app, `${row}//button[contains(@class,'row-button')]`);
    await click(app, `${row}//button[contains(@class,'row-button')]`);
    assert.equal(await state(app, 's.currentPageId'), `${plansId}:1`);

    await startRename(app, `${row}//button[contains(@class,'row-button')]`);
    await retype(app, "//input[@aria-label='New name']", '   \uE007');
    assert.deepEqual((await pageNames(app))[1], 'Sheet 2', 'a blank name changes nothing');
    await startRename(app, `${row}//button[contains(@class,'row-button')]`);
    await retype(app, "//input[@aria-label='New name']", '  A1  \uE007');
    await app.waitFor(`return document.querySelector('[id="page-item-${plansId}:1"] .page-name')?.textContent === 'A1'`);
    assert.equal(await state(app, `s.currentProject.pageMetadata['${plansId}:1'].name`), 'A1');

    const ground = `//*[@id='page-item-${plansId}:0']`;
    await pointerAt(app, ground);
    await click(app, `${ground}//button[@aria-label='Delete page']`);
    await find(app, "//*[@role='dialog' and @aria-label='Delete Page?']");
    await click(app, button('Delete Page'));
    await app.waitFor(`return !document.getElementById('page-item-${plansId}:0')`);
    assert.deepEqual(await state(app, 's.currentProject.pdfs[0].deletedPageIndices'), [0]);

    const before = readFileSync(savedFile);
    await click(app, button('Save Project'));
    await find(app, "//*[normalize-space()='Project saved!']");
    assert.notDeepEqual(readFileSync(savedFile), before, 'the save wrote the file again');
    writeFileSync(path.join(artifacts, 'frame-main-window.png'), Buffer.from(await app.screenshot(), 'base64'));
  });
});

test('starting with the .bvx opens the same project, and a second start opens a file in the running window', async () => {
  assert.ok(savedFile, 'the first road saved a file');
  const app = await openApp([savedFile]);
  await app.closeAfter(async () => {
    await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject?.name === 'Harbour Tower'`, 15000);
    assert.equal(await state(app, 's.projectFilePath'), savedFile);
    await app.waitFor(`return document.querySelectorAll('[id^="page-item-"]').length === 4`);
    assert.deepEqual(await pageNames(app), ['A1', 'Roof Plan', 'Sheet 1', 'Details']);
    assert.equal(await app.execute(`return !!document.querySelector('.welcome')`), false);

    await app.execute(`window.__BREVANTILE_STORE__.getState().createProject('Scratch')`);
    assert.equal(await state(app, 's.currentProject.name'), 'Scratch');
    assert.equal(await runProgram([savedFile]), 0);
    await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject?.name === 'Harbour Tower'`, 15000);
    assert.equal(await state(app, 's.projectFilePath'), savedFile);
  });
});

test('an upload with one corrupt file of three adds the other two and names the bad one; a measuring tool asks for a scale', async () => {
  const app = await openApp();
  await app.closeAfter(async () => {
    await click(app, button('New Project'));
    await type(app, "//input[@placeholder='e.g. Residential Complex B']", 'Upload Check\uE007');
    await click(app, button('Skip & Create'));
    await answerDialog('Save', path.join(dir, 'upload-check.bvx'));
    await app.waitFor(`return window.__BREVANTILE_STORE__.getState().projectFilePath`);
    await click(app, button('Pages'));
    await find(app, "//*[normalize-space()='No PDFs uploaded yet.']");
    await click(app, button('Add more pages'));
    await choosePdf(app, fixtures.plans);
    await choosePdf(app, fixtures.corrupt);
    await choosePdf(app, fixtures.details);
    await click(app, button('Add 3 Files'));
    const notice = await find(app, "//*[contains(@class,'notice-error')]//*[contains(@class,'notice-title')]");
    const text = await app.cmd('GET', `/element/${notice}/text`);
    assert.match(text, /corrupt\.pdf/);
    await app.waitFor('return window.__BREVANTILE_STORE__.getState().currentProject.pdfs.length === 2');
    assert.deepEqual(await state(app, 's.currentProject.pdfs.map((p) => p.path)'), [fixtures.plans, fixtures.details]);
    assert.equal(await state(app, 's.isUploadingPdfs'), false);

    await click(app, button('Linear'));
    await find(app, "//*[@role='dialog' and @aria-label='Page Scale Required']");
    assert.equal(await state(app, 's.activeTool'), 'select', 'the tool waits for a scale');
    await click(app, button('Set Scale'));
    await find(app, "//*[normalize-space()='Please select a scale from the dropdown or use custom calibration.']");
    assert.equal(await app.execute(`return !!document.querySelector('[aria-label="Page Scale Required"]')`), false);
    assert.equal(await state(app, 's.highlightScaleSelector'), true);
  });
});

test('in the thumbnail view the side panel stays beside the title bar, covering none of its buttons', async () => {
  const app = await openApp();
  await app.closeAfter(async () => {
    const uploaded = await app.executeAsync(`const done = arguments[arguments.length - 1];
      const s = window.__BREVANTILE_STORE__.getState();
      s.createProject('Thumbnail Job');
      s.uploadPdfs([{ path: arguments[0], name: 'plans.pdf' }]).then(() => done(true), (e) => done(String(e)));`, fixtures.plans);
    assert.equal(uploaded, true);
    await app.execute(`window.__BREVANTILE_STORE__.getState().setShowWelcomeModal(false)`);
    await click(app, button('Pages'));
    await click(app, button('Thumbnail view'));
    await find(app, "//input[@aria-label='Size']");
    await app.waitFor(`return document.querySelectorAll('.thumbnail-tile img').length === 3 && !document.querySelector('.busy-veil')`);
    // two frames, so that the screenshot shows the view just laid out
    await app.executeAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
    writeFileSync(path.join(artifacts, 'frame-thumbnail-view.png'), Buffer.from(await app.screenshot(), 'base64'));
    // What the pointer would press at the centre of each title-bar button.
    const covered = await app.execute(`return [...document.querySelectorAll('.titlebar button')].map((b) => {
        const r = b.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return { label: b.getAttribute('aria-label'), hit: b.contains(hit) ? null : hit && (hit.getAttribute('aria-label') || hit.className || hit.tagName) };
      })`);
    const labels = covered.map((b) => b.label);
    for (const label of ['Save Project', 'Projects', 'Help Guide', 'Toggle Theme (D)', 'Select', 'Close']) assert.ok(labels.includes(label), `the title bar has ${label}`);
    assert.deepEqual(covered.filter((b) => b.hit !== null), [], 'title-bar buttons under something else');
    // Every control of the panel header lies within the panel.
    const outside = await app.execute(`const panel = document.querySelector('.side-panel').getBoundingClientRect();
      return [...document.querySelectorAll('.panel-header button, .panel-header input')]
        .filter((el) => { const r = el.getBoundingClientRect(); return r.left < panel.left || r.right > panel.right; })
        .map((el) => el.getAttribute('aria-label'))`);
    assert.deepEqual(outside, []);
  });
});

test('the thumbnail view of a 300-page document loads only the images near the visible part', async () => {
  const app = await openApp();
  await app.closeAfter(async () => {
    await app.executeAsync(`const done = arguments[arguments.length - 1];
      const s = window.__BREVANTILE_STORE__.getState();
      s.createProject('Long Job');
      s.uploadPdfs([{ path: arguments[0], name: 'long.pdf' }]).then(() => done(true), (e) => done(String(e)));`, fixtures.long);
    assert.equal(await state(app, 's.currentProject.pdfs[0].pageCount'), 300);
    await app.execute(`window.__BREVANTILE_STORE__.getState().setShowWelcomeModal(false)`);
    await click(app, button('Pages'));
    await click(app, button('Thumbnail view'));
    await app.waitFor(`return document.querySelectorAll('.thumbnail-tile').length === 300`);
    await app.waitFor(`return document.querySelectorAll('.thumbnail-tile img').length > 0`);
    await sleep(500);
    const loaded = await app.execute(`return document.querySelectorAll('.thumbnail-tile img').length`);
    assert.ok(loaded < 60, `only tiles near the view have images, got ${loaded}`);
    const firstLoaded = await app.execute(`const img = document.querySelector('.thumbnail-tile img');
      return img.complete && img.naturalWidth > 0 && img.src`);
    assert.match(String(firstLoaded), /\/page\/[^/]+\/0\.png\?zoom=0\.15$/);
    assert.equal(await app.execute(`return !!document.querySelector('[id$=":299"] img')`), false);

    await app.execute(`const list = document.querySelector('.page-list-scroll'); list.scrollTop = list.scrollHeight;`);
    await app.waitFor(`return !!document.querySelector('[id$=":299"] img')`);
    const after = await app.execute(`return document.querySelectorAll('.thumbnail-tile img').length`);
    assert.ok(after < 150, `scrolling to the end loads the end, not everything: ${after}`);
    assert.equal(await app.execute(`return !!document.querySelector('[id$=":0"] img')`), true, 'a loaded image stays');
  });
});
