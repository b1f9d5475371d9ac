// Page names of a scanned set in the real window: a scanned page with a
// title is named after it, a scanned page of speckle keeps "Page N". The
// pages are images only (drawn by MuPDF, then wrapped as image pages), so
// every name comes through recognition.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, stopApp, ui } from './app_ui.mjs';
import { encodePng } from './png.mjs';
import { writePdf } from './pdf_fixtures.mjs';

let driverLog = '';
let session;
let app;
let u;
let scans;

/** Glyph-sized blots in rows from a fixed-seed generator: a scan that recognition reads as words it does not trust. */
function speckle(width, height) {
  const pixels = Buffer.alloc(width * height * 4, 255);
  const ink = (at) => pixels.fill(0, at * 4, at * 4 + 3);
  let seed = 20261217;
  const next = (range) => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return (seed >>> 8) % range;
  };
  for (let row = 60; row + 60 < height; row += 90)
    for (let x = 40; x + 40 < width; ) {
      const w = 6 + next(30), h = 20 + next(40), top = row + next(20);
      for (let y = top; y < Math.min(top + h, height); y++)
        for (let i = x; i < Math.min(x + w, width); i++) if (next(100) < 70) ink(y * width + i);
      x += w + 4 + next(30);
    }
  return pixels;
}

before(async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brev-scans-'));
  const titled = writePdf(path.join(dir, 'titled.pdf'), { pages: [{ width: 360, height: 144, content: 'BT /F1 28 Tf 24 60 Td (GROUND FLOOR PLAN) Tj ET' }] });
  execFileSync('mutool', ['draw', '-q', '-r', '200', '-c', 'gray', '-o', path.join(dir, 'titled.png'), titled]);
  writeFileSync(path.join(dir, 'speckle.png'), encodePng({ width: 700, height: 300, pixels: speckle(700, 300) }));
  for (const name of ['titled', 'speckle']) execFileSync('mutool', ['convert', '-o', path.join(dir, `${name}-scan.pdf`), path.join(dir, `${name}.png`)]);
  scans = path.join(dir, 'scans.pdf');
  execFileSync('mutool', ['merge', '-o', scans, path.join(dir, 'titled-scan.pdf'), path.join(dir, 'speckle-scan.pdf')]);
  session = await startApp((text) => { driverLog += text; });
  app = session.app;
  u = ui(app);
});

after(() => stopApp(session, 'scanned-names-webdriver.log', driverLog));

test('a scanned title names its page; a scan of speckle keeps "Page 2"', async () => {
  await app.executeAsync(`const done = arguments[arguments.length - 1];
    const s = window.__BREVANTILE_STORE__.getState();
    s.createProject('Scans'); s.setShowWelcomeModal(false); s.setSidebarView('pages'); s.setPageViewMode('list');
    s.uploadPdfs([{ path: arguments[0], name: 'scans.pdf' }]).then(() => done(null), (e) => done(String(e)));`, scans);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().currentProject.pdfs[0]?.ingestionStatus === 'completed'`, 120000);
  const pdf = await u.state('s.currentProject.pdfs[0].id');
  const names = await u.state(`[0, 1].map((i) => s.currentProject.pageMetadata[${JSON.stringify(pdf)} + ':' + i]?.name ?? null)`);
  assert.deepEqual(names, ['GROUND FLOOR PLAN', null]);
  const listed = await app.waitFor(`const rows = [...document.querySelectorAll('.page-list .page-name')].map((e) => e.textContent); return rows.length === 2 && rows;`);
  assert.deepEqual(listed, ['GROUND FLOOR PLAN', 'Page 2']);
  await u.shot('scanned-names.png');
});
