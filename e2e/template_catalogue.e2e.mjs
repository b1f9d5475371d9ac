// A template catalogue whose host takes the connection and never answers, as
// a stalled server does: the built-in and user templates show at once, a
// template saved meanwhile is written, closing the window ends the program
// without waiting for the catalogue, and the next start opens its own window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readlinkSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { stopApp } from './app_ui.mjs';
import { Driver, Session } from './webdriver.mjs';
import { windowsTitled } from './x_windows.mjs';
import { eventually } from './wait.mjs';

const binary = process.env.BREVANTILE_BINARY;
const userTemplatesFile = path.join(process.env.XDG_DATA_HOME, 'com.brevantile.brevantile', 'templates.json');
let driver;
let driverLog = '';
let silentHost;
const connections = [];


function programOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;  // ended (a zombie until the driver reaps it has no program link)
  }
}

async function startWindow() {
  const app = await Session.create(driver, binary, ['--automation']);
  await app.waitFor('return document.readyState === "complete" && !!window.__BREVANTILE_STORE__ && !!window.__BREVANTILE_IPC__', 30000);
  return app;
}

const templateIds = (app) => app.execute('return window.__BREVANTILE_STORE__.getState().templates.map((t) => t.id)');

before(async () => {
  silentHost = net.createServer((socket) => connections.push(socket));
  await new Promise((resolve) => silentHost.listen(0, '127.0.0.1', resolve));
  driver = await Driver.start(process.env, (text) => { driverLog += text; });
});

after(async () => {
  await stopApp({ driver }, 'template-catalogue-webdriver.log', driverLog);
  for (const socket of connections) socket.destroy();
  silentHost?.close();
});

test('a catalogue that never answers holds back neither the templates, a save, the exit nor the next start', async () => {
  const address = `https://127.0.0.1:${silentHost.address().port}/api`;
  let app = await startWindow();
  try {
    assert.deepEqual(await app.invoke('set_setting', { key: 'templateCatalogueUrl', value: address }), { ok: true, value: null });
    const asked = connections.length;
    const loaded = await app.executeAsync(`const done = arguments[arguments.length - 1];
      window.__BREVANTILE_STORE__.getState().loadTemplates().then(() => done(true), (e) => done(String(e)));`);
    assert.equal(loaded, true);
    assert.ok((await templateIds(app)).includes('tpl-area-flooring-001'), 'the built-in templates are listed');
    await eventually(() => connections.length > asked, 'the catalogue to be asked');

    const saved = await app.executeAsync(`const done = arguments[arguments.length - 1];
      window.__BREVANTILE_STORE__.getState().addTemplate({ id: 'e2e-while-slow', name: 'While Slow', toolType: 'count', properties: { unitCost: 2 } })
        .then(done, (e) => done(String(e)));`);
    assert.equal(saved, true);
    assert.ok(JSON.parse(readFileSync(userTemplatesFile, 'utf8')).some((t) => t.id === 'e2e-while-slow'));

    const [win] = windowsTitled('Brevantile', true);
    const pid = execFileSync('xdotool', ['getwindowpid', win], { encoding: 'utf8' }).trim();
    const closedAt = Date.now();
    execFileSync(path.join(path.dirname(binary), 'brevantile-wm-close'), [win], { timeout: 15000 });
    // Ending cancels the query: the program does not wait out the catalogue's 30 s.
    await eventually(() => programOf(pid) === null, 'the program to end', 15000);
    console.log(`slow catalogue: the program ended ${Date.now() - closedAt} ms after its window was closed`);
  } finally {
    await app.end().catch(() => {});  // the program has closed itself
  }

  // The next start is a program of its own with a window, not a hand-over to a dying one.
  app = await startWindow();
  await app.closeAfter(async () => {
    try {
      assert.equal(windowsTitled('Brevantile', true).length, 1);
      const loaded = await app.executeAsync(`const done = arguments[arguments.length - 1];
        window.__BREVANTILE_STORE__.getState().loadTemplates().then(() => done(true), (e) => done(String(e)));`);
      assert.equal(loaded, true);
      const ids = await templateIds(app);
      assert.ok(ids.includes('e2e-while-slow') && ids.includes('tpl-area-flooring-001'), ids.join(', '));
    } finally {
      await app.invoke('set_setting', { key: 'templateCatalogueUrl', value: '' });
      // what the save above added, so that later suites find the file as before
      await app.executeAsync(`const done = arguments[arguments.length - 1];
        window.__BREVANTILE_STORE__.getState().deleteTemplate('e2e-while-slow').then(done, done);`);
    }
  });
});
