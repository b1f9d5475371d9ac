// The desktop shell, in the real window: entry page and policy, the command
// channel, file-system roots, origin checks, the second start, and project
// files handed to the program (at its start, by later starts, relative).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { stopApp } from './app_ui.mjs';
import { Driver, Session } from './webdriver.mjs';
import { windowsTitled } from './x_windows.mjs';
import { eventually } from './wait.mjs';

const binary = process.env.BREVANTILE_BINARY;
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const appData = path.join(process.env.XDG_DATA_HOME, 'com.brevantile.brevantile');

let driverLog = '';
let driver;

before(async () => {
  driver = await Driver.start(process.env, (text) => { driverLog += text; });
});

after(() => stopApp({ driver }, 'webdriver.log', driverLog));

async function openApp(...args) {
  const session = await Session.create(driver, binary, ['--automation', ...args]);
  await session.waitFor('return document.readyState === "complete" && !!window.__BREVANTILE_IPC__');
  return session;
}

function runProgram(args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env: process.env, stdio: 'ignore', ...options });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('second start did not end')); }, 10000);
    child.once('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

describe('main window', () => {
  let app;
  before(async () => { app = await openApp(); });
  after(async () => { await app?.end(); });

  test('the entry page loads and its hashed inline script runs while other inline scripts are refused', async () => {
    assert.equal(await app.execute('return document.title'), 'Brevantile');
    assert.equal(await app.execute('return location.href'), 'brevantile-app://localhost/index.html');
    await app.waitFor('return document.getElementById("root").childElementCount > 0');
    assert.match(driverLog, /INDEX: HTML Head executing/);
    const injected = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      document.addEventListener('securitypolicyviolation', (e) => done('refused ' + e.violatedDirective), { once: true });
      const s = document.createElement('script');
      s.textContent = 'window.__unhashedRan = true';
      document.head.append(s);
      setTimeout(() => done(window.__unhashedRan ? 'ran' : 'silent'), 2000);`);
    assert.match(injected, /^refused script-src/);
  });

  test('unknown paths and "/" load the entry page', async () => {
    const status = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      Promise.all(['/', '/no/such/page', '/index'].map((p) => fetch(p).then(async (r) =>
        [r.status, r.headers.get('content-type'), (await r.text()).includes('<div id="root">'),
         (r.headers.get('content-security-policy') || '').includes("'sha256-")])))
        .then(done, (e) => done(String(e)));`);
    for (const answer of status) assert.deepEqual(answer, [200, 'text/html', true, true]);
  });

  // A cross-origin fetch resolves only when the answer allows the page's origin.
  test('the page-image scheme answers the page with its CORS header', async () => {
    const answer = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      fetch('brevantile://localhost/page/no-such-doc/0.png?zoom=1')
        .then((r) => done([r.status, r.type]), (e) => done(String(e)));`);
    assert.deepEqual(answer, [404, 'cors']);
  });

  test('commands answer through the channel: null results and argument errors as plain strings', async () => {
    assert.deepEqual(await app.invoke('take_pending_open_path', {}), { ok: true, value: null });
    const bad = await app.invoke('invalidate_pdf_cache', {});
    assert.equal(bad.ok, false);
    assert.equal(typeof bad.error, 'string');
    assert.ok(bad.error.startsWith('invalid args `id` for command `invalidate_pdf_cache`'), bad.error);
    const unknown = await app.invoke('no_such_command', {});
    assert.deepEqual(unknown, { ok: false, error: 'Command no_such_command not found' });
  });

  test('the window is 1280 x 800, undecorated, and reports the platform', async () => {
    assert.deepEqual(await app.invoke('plugin:os|platform', {}), { ok: true, value: 'linux' });
    assert.deepEqual(await app.invoke('plugin:window|is_decorated', {}), { ok: true, value: false });
    const size = await app.invoke('plugin:window|inner_size', {});
    assert.deepEqual(size, { ok: true, value: { width: 1280, height: 800 } });
    const refused = await app.invoke('plugin:window|set_focus', {});
    assert.equal(refused.ok, false);
  });

  // The bound holds at 512 levels, as it does in files; deeper calls are
  // answered at once and the channel goes on.
  test('a call nested 1,000,000 deep is refused by the depth bound, through the transport and straight to the channel', async () => {
    const refusal = { ok: false, error: 'malformed call: the call is nested deeper than 512 levels' };
    const answers = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const nested = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };
      const noAnswer = new Promise((r) => setTimeout(() => r('no answer after 20 s'), 20000));
      const viaTransport = (n) => Promise.race([noAnswer, window.__BREVANTILE_IPC__.post('get_setting', { key: nested(n) })
        .then((e) => JSON.stringify(e), (e) => 'rejected ' + e)]);
      // A page script that skips the transport and posts the text itself.
      const straight = (depth) => Promise.race([noAnswer, fetch('ipc://localhost/get_setting', { method: 'POST',
        body: '{"key":' + '['.repeat(depth) + ']'.repeat(depth) + '}' }).then((r) => r.text(), (e) => 'failed ' + e)]);
      (async () => [await viaTransport(1000000), await viaTransport(510), await viaTransport(511),
        await straight(1000000), await straight(510), await straight(511)])().then(done);`);
    assert.deepEqual(JSON.parse(answers[0]), refusal);
    // 510 levels in the key and two around it: within the bound, so the command reads the key.
    assert.match(JSON.parse(answers[1]).error, /^invalid args `key` for command `get_setting`/);
    assert.deepEqual(JSON.parse(answers[2]), refusal);
    assert.deepEqual(JSON.parse(answers[3]), refusal);
    assert.match(JSON.parse(answers[4]).error, /^invalid args `key` for command `get_setting`/);
    assert.deepEqual(JSON.parse(answers[5]), refusal);
    assert.deepEqual(await app.invoke('has_ocr_support', {}), { ok: true, value: true });
  });

  test('file writes succeed under the data folder and are refused outside the roots', async () => {
    const target = path.join(appData, 'e2e-probe', 'probe.json');
    assert.deepEqual(await app.invoke('plugin:fs|mkdir', { path: 'e2e-probe', options: { baseDir: 'AppData', recursive: true } }),
      { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:fs|write_text_file', { path: target, contents: '{"a":1}' }),
      { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: 'e2e-probe/probe.json', options: { baseDir: 'AppData' } }),
      { ok: true, value: '{"a":1}' });
    for (const refused of ['/etc/brevantile-e2e.txt', `${appData}/../x`]) {
      const answer = await app.invoke('plugin:fs|write_text_file', { path: refused, contents: 'x' });
      assert.equal(answer.ok, false, refused);
      assert.match(answer.error, /^forbidden path/);
    }
  });

  test('a page of another origin reaches neither the transport nor the channel', async () => {
    await app.execute(`
      const f = document.createElement('iframe');
      f.id = 'foreign';
      f.setAttribute('sandbox', 'allow-scripts');
      f.srcdoc = '<p>foreign</p>';
      document.body.append(f);`);
    await app.waitFor('return document.getElementById("foreign").contentDocument === null');
    const frame = await app.execute('return document.getElementById("foreign")');
    await app.cmd('POST', '/frame', { id: frame });
    const reach = await app.executeAsync(`const done = arguments[arguments.length - 1];
      const posted = fetch('ipc://localhost/set_setting', { method: 'POST', body: '{"key":"e2e.foreign","value":"reached"}' })
        .then((r) => 'answered ' + r.status, (e) => 'refused');
      posted.then((p) => done([String(location.origin), typeof window.__BREVANTILE_IPC__,
        (() => { try { return typeof parent.__BREVANTILE_IPC__; } catch (e) { return 'blocked'; } })(), p]));`);
    await app.cmd('POST', '/frame', { id: null });
    assert.deepEqual(reach, ['null', 'undefined', 'blocked', 'refused']);
    assert.deepEqual(await app.invoke('get_setting', { key: 'e2e.foreign' }), { ok: true, value: null });
  });

  test('the main frame stays on the interface origin', async () => {
    await app.execute('location.href = "https://example.com/elsewhere"');
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await app.execute('return location.origin + location.pathname'), 'brevantile-app://localhost/index.html');
    assert.deepEqual(await app.invoke('take_pending_open_path', {}), { ok: true, value: null });
  });

  test('page-viewer windows open through the webview service only', async () => {
    const label = 'viewer-2f0c6d2e-5b7a-4c1e-9d3f-0a1b2c3d4e5f';
    const options = { label, url: '/?mode=viewer&projectId=p&pageId=d:0', title: 'Page Viewer', width: 1000, height: 800 };
    assert.deepEqual(await app.invoke('plugin:webview|create_webview_window', { options }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:webview|get_all_webviews', {}), { ok: true, value: ['main', label] });
    const other = await app.invoke('plugin:webview|create_webview_window', { options: { ...options, label: 'settings' } });
    assert.equal(other.ok, false);
    assert.deepEqual(await app.invoke('plugin:window|close', { label }), { ok: true, value: null });
    await app.waitFor(`return window.__BREVANTILE_IPC__.post('plugin:webview|get_all_webviews', {})
      .then((e) => e.value.length === 1)`);
  });

  test('a second start hands its project file to the running window and exits 0', async () => {
    await app.execute(`window.__opened = [];
      window.__BREVANTILE_IPC__.subscribe('open-project-file', (p) => window.__opened.push(p));`);
    assert.equal(await runProgram(['/tmp/Other Job.bvx']), 0);
    const opened = await app.waitFor('return window.__opened.length > 0 && window.__opened');
    assert.deepEqual(opened, ['/tmp/Other Job.bvx']);
    // The interface takes the path and tries to open it; there is no such project.
    const notice = 'Failed to open project: Bundle project.json not found: /tmp/Other Job.bvx/project.json';
    await app.waitFor(`return document.body.innerText.includes(${JSON.stringify(notice)})`, 15000);
    assert.equal(await runProgram([]), 0);
    assert.deepEqual(await app.invoke('take_pending_open_path', {}), { ok: true, value: null });
  });

  test('the window is captured as a screenshot', async () => {
    const png = Buffer.from(await app.screenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    writeFileSync(path.join(artifacts, 'main-window.png'), png);
  });
});

describe('cold start with a project file', () => {
  test('the path is answered once, as typed', async () => {
    const app = await openApp('/tmp/Tower.BVX');
    await app.closeAfter(async () => {
      // The interface asks for it as it starts and tries to open it; there is
      // no such project, so its notice shows the path it was given.
      const notice = 'Failed to open project: Bundle project.json not found: /tmp/Tower.BVX/project.json';
      await app.waitFor(`return document.body.innerText.includes(${JSON.stringify(notice)})`, 15000);
      assert.deepEqual(await app.invoke('take_pending_open_path', {}), { ok: true, value: null });
    });
  });
});

// Programs started here the way a file manager or a shell does, without the
// driver; their output is kept as it arrives.
function started(args, options = {}) {
  const child = spawn(binary, args, { env: process.env, stdio: ['ignore', 'pipe', 'pipe'], ...options });
  const program = { child, output: '', exit: null };
  child.stdout.on('data', (d) => { program.output += d; });
  child.stderr.on('data', (d) => { program.output += d; });
  child.once('exit', (code) => { program.exit = code; });
  return program;
}


const loaded = (file) => `Loaded .bvx archive from: ${file} (`;
const waitForLine = (program, line) => eventually(() => program.output.includes(line), `"${line}" in:\n${program.output}`);
const socket = path.join(process.env.XDG_RUNTIME_DIR, 'com.brevantile.brevantile', 'instance.sock');

// A program that outlives its close is killed, so that the test fails
// without the suite waiting on its output.
async function closeProgram(program) {
  try {
    const [win] = windowsTitled('Brevantile', true);
    execFileSync(path.join(path.dirname(binary), 'brevantile-wm-close'), [win], { timeout: 15000 });
    await eventually(() => program.exit !== null, 'the program to end');
  } finally {
    if (program.exit === null) program.child.kill('SIGKILL');
  }
}

describe('project files handed to the program', () => {
  const dir = mkdtempSync(path.join(path.dirname(process.env.XDG_DATA_HOME), 'handed-'));
  const tower = path.join(dir, 'Tower.BVX');
  const annex = path.join(dir, 'Annex.bvx');

  before(() => {
    const invoke = path.join(path.dirname(binary), 'brevantile-invoke');
    for (const [file, id, name] of [[tower, 'e2e-handed-tower', 'Tower Job'], [annex, 'e2e-handed-annex', 'Annex']]) {
      const data = JSON.stringify({ version: '1.0', project: { id, name, pdfs: [] } });
      const answer = execFileSync(invoke, ['save_project_bundle', JSON.stringify({ path: file, data })], { encoding: 'utf8' });
      assert.equal(answer.trim().split('\n').at(-1), '{"ok":null}', answer);
    }
  });

  test('a second start 0.5 s after the first, before its window listens, opens after the first project', async () => {
    const first = started([tower]);
    try {
      const start = Date.now();
      // It hands over only once the first holds the instance socket.
      await eventually(() => existsSync(socket), 'the first start to hold the instance socket', 30000);
      await new Promise((r) => setTimeout(r, Math.max(0, 500 - (Date.now() - start))));
      console.log(`second start ${Date.now() - start} ms after the first`);
      assert.equal(await runProgram([annex]), 0);
      await waitForLine(first, loaded(annex));
      assert.ok(first.output.indexOf(loaded(tower)) >= 0, first.output);
      assert.ok(first.output.indexOf(loaded(tower)) < first.output.indexOf(loaded(annex)), first.output);
    } finally {
      await closeProgram(first);
    }
  });

  test('two files opened at once, one program each as the desktop entry starts them, both open in the one window', async () => {
    const programs = [started([tower]), started([annex])];
    const running = () => programs.find((p) => p.exit === null && programs.some((q) => q !== p && q.exit !== null));
    let window;
    try {
      window = await eventually(running, 'one start to hand over and end');
      assert.equal(programs.find((p) => p !== window).exit, 0);
      await waitForLine(window, loaded(tower));
      await waitForLine(window, loaded(annex));
      assert.equal(windowsTitled('Brevantile', true).length, 1);
    } finally {
      await closeProgram(window ?? programs[0]);
      for (const p of programs) if (p.exit === null) p.child.kill('SIGKILL');
    }
  });

  test('a relative path opens, from a first and from a second start', async () => {
    const first = started(['Tower.BVX'], { cwd: dir });
    try {
      await waitForLine(first, `[Setup] Cold-start project file: ${tower}\n`);
      await waitForLine(first, loaded(tower));
      assert.equal(await runProgram(['Annex.bvx'], { cwd: dir }), 0);
      await waitForLine(first, `[SingleInstance] Project file from a later start: ${annex}\n`);
      await waitForLine(first, loaded(annex));
      assert.doesNotMatch(first.output, /Invalid path/);
    } finally {
      await closeProgram(first);
    }
  });
});
