// A page frame in the real web view: after open_file, the interface's fetch
// of the "brevantile" scheme answers the raw RGBA frame of a Letter page at
// zoom 3, and a page too large to render whole answers 413.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, stopApp } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';

let driverLog = '';
let session;
let app;
let dir;

// One page of the given size with a filled square.
function squarePage(width, height) {
  return { width, height, content: '1 0 0 rg 100 100 50 50 re f' };
}

// Fetches a scheme address from the page and answers status, type and the
// frame's header fields.
function fetchFrame(session, address) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch(arguments[0]).then(async (r) => {
       const bytes = new Uint8Array(await r.arrayBuffer());
       const view = new DataView(bytes.buffer);
       const u32 = (at) => (bytes.length >= at + 4 ? view.getUint32(at, true) : null);
       let opaque = bytes.length > 16;
       for (let i = 19; i < bytes.length; i += 4) if (bytes[i] !== 255) { opaque = false; break; }
       done({ status: r.status, type: r.headers.get('content-type'), length: bytes.length,
              magic: String.fromCharCode(...bytes.slice(0, 4)), width: u32(4), height: u32(8), stride: u32(12), opaque });
     }, (e) => done({ error: String(e) }));`,
    address,
  );
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-frame-'));
  writePdf(path.join(dir, 'letter.pdf'), { pages: [squarePage(612, 792)] });
  writePdf(path.join(dir, 'huge.pdf'), { pages: [squarePage(6000, 6000)] });
  session = await startApp((text) => { driverLog += text; });
  ({ app } = session);
});

after(async () => {
  await stopApp(session, 'page-frame-webdriver.log', driverLog);
});

test('a Letter page opened by id arrives as a 1836 x 2376 frame with opaque pixels', async () => {
  assert.deepEqual(await app.invoke('open_file', { id: 'e2e-letter', path: path.join(dir, 'letter.pdf') }),
    { ok: true, value: 1 });
  const frame = await fetchFrame(app, 'brevantile://localhost/rgba/page/e2e-letter/0?zoom=3');
  assert.deepEqual(frame, {
    status: 200, type: 'application/x-mupdf-rgba', length: 16 + 7344 * 2376,
    magic: 'MPXR', width: 1836, height: 2376, stride: 7344, opaque: true,
  });
});

test('a page too large for one frame answers 413 so the interface asks for tiles', async () => {
  assert.deepEqual(await app.invoke('open_file', { id: 'e2e-huge', path: path.join(dir, 'huge.pdf') }),
    { ok: true, value: 1 });
  const frame = await fetchFrame(app, 'brevantile://localhost/rgba/page/e2e-huge/0?zoom=3');
  assert.equal(frame.status, 413);
  assert.equal(frame.length, 0);
});
