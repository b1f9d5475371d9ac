// The command channel in the real window: no script context is ever made in
// the program's own process (gdb watches it through calls, events and quiet
// spells), answers to a reloaded page are dropped, and a web process that
// dies is started again with the project it showed.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openPlanProject, stopApp, ui } from './app_ui.mjs';
import { writePdf } from './pdf_fixtures.mjs';
import { eventually } from './wait.mjs';
import { Driver, Session } from './webdriver.mjs';
import { windowsTitled } from './x_windows.mjs';

const binary = process.env.BREVANTILE_BINARY;
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const work = mkdtempSync(path.join(os.tmpdir(), 'brev-channel-'));
const plan = writePdf(path.join(work, 'plan.pdf'), {
  pages: [0, 1].map((n) => ({ width: 612, height: 792, content: `BT /F1 14 Tf 72 740 Td (Sheet C-${n}) Tj ET 0 0 0 RG 40 40 532 712 re S` })),
});
const up = 'return document.readyState === "complete" && !!window.__BREVANTILE_STORE__ && !!window.__BREVANTILE_IPC__';

let log = '';
let driver;
before(async () => { driver = await Driver.start(process.env, (t) => { log += t; }); });
after(() => stopApp({ driver }, 'channel-webdriver.log', log));

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// What gdb prints at each stop: a context made by the script library in this
// process, or a call's body read (which shows that the breakpoints work).
function gdbWrapper(report) {
  const commands = path.join(work, 'gdb-commands');
  writeFileSync(commands, `set pagination off
set confirm off
set breakpoint pending on
handle SIGPIPE SIGUSR1 SIGUSR2 SIG32 SIG33 SIG34 SIG35 nostop noprint pass
break JSGlobalContextCreateInGroup
commands
  silent
  printf "SCRIPT CONTEXT CREATED\\n"
  bt 15
  continue
end
break webkit_uri_scheme_request_get_http_body
commands
  silent
  printf "CALL READ\\n"
  continue
end
run
`);
  const wrapper = path.join(work, 'under-gdb');
  writeFileSync(wrapper, `#!/bin/bash\nexec gdb -q -batch -nx -x "${commands}" --args "${binary}" "$@" > "${report}" 2>&1\n`);
  chmodSync(wrapper, 0o755);
  return wrapper;
}

test('calls, events and quiet spells make no script context in the program', { timeout: 600000 }, async () => {
  const report = path.join(work, 'gdb.txt');
  const app = await Session.create(driver, gdbWrapper(report), ['--automation']);
  await app.closeAfter(async () => {
    await app.waitFor(up, 120000);
    await openPlanProject(app, { doc: 'channel-plan', file: plan, pages: 2, readyMs: 120000 });
    const round = async () => {
      assert.deepEqual(await app.invoke('has_ocr_support', {}), { ok: true, value: true });
      assert.equal((await app.invoke('get_page_dimensions', { id: 'channel-plan', pageIdx: 1 })).ok, true);
      assert.equal((await app.invoke('search_page', { id: 'channel-plan', pageIdx: 0, query: 'Sheet' })).ok, true);
      // Events both ways: one the page asks for and the file watcher's own.
      const heard = await app.executeAsync(`const done = arguments[arguments.length - 1];
        const ipc = window.__BREVANTILE_IPC__;
        const id = ipc.subscribe('channel-probe', (p) => { ipc.unsubscribe(id); done(p); });
        ipc.post('plugin:event|emit', { event: 'channel-probe', payload: { n: 1, text: 'é' } });`);
      assert.deepEqual(heard, { n: 1, text: 'é' });
      writePdf(plan, { pages: [{ width: 612, height: 792, content: 'BT /F1 14 Tf 72 740 Td (Sheet C-0 rev) Tj ET' }, { width: 612, height: 792, content: '' }] });
    };
    await round();
    // Past the 10 s after which an idle script context would be released, twice.
    await pause(11000);
    await round();
    await pause(11000);
    await round();
  });
  const seen = await eventually(() => {
    const text = readFileSync(report, 'utf8');
    return /\[Inferior 1 \(process \d+\) exited/.test(text) && text;
  }, 'gdb to see the program end', 60000);
  writeFileSync(path.join(artifacts, 'channel-gdb.txt'), seen);
  assert.doesNotMatch(seen, /SCRIPT CONTEXT CREATED/, 'a script context was made in the program; its stack is in channel-gdb.txt');
  assert.ok((seen.match(/CALL READ/g) ?? []).length >= 12, 'the breakpoints stopped the program');
});

// The program the driver started, and the web processes it started in turn.
function programOf(driverPid) {
  const children = (pid) => readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1] === String(pid);
    } catch {
      return false;
    }
  });
  const exe = (pid) => { try { return readlinkSync(`/proc/${pid}/exe`); } catch { return ''; } };
  const program = children(driverPid).find((p) => exe(p) === binary);
  return { program, webProcesses: program ? children(program).filter((p) => exe(p).endsWith('WebKitWebProcess')) : [] };
}

test('answers to a page that reloaded are dropped, and the new page is answered', { timeout: 300000 }, async () => {
  const app = await Session.create(driver, binary, ['--automation']);
  await app.closeAfter(async () => {
    await app.waitFor(up, 60000);
    await openPlanProject(app, { doc: 'channel-reload', file: plan, pages: 2 });
    const before = (log.match(/answer to get_page_image_bytes dropped: its page went away/g) ?? []).length;
    await app.execute(`for (let i = 0; i < 120; i++)
        window.__BREVANTILE_IPC__.post('get_page_image_bytes', { id: 'channel-reload', pageNumber: i % 2, zoom: 4 + (i % 7) * 0.25 });
      window.__oldPage = true;
      setTimeout(() => location.reload(), 0);`);
    await app.waitFor(`return !window.__oldPage && (${up.replace('return ', '')})`, 60000);
    assert.deepEqual(await app.invoke('has_ocr_support', {}), { ok: true, value: true });
    await eventually(() => (log.match(/answer to get_page_image_bytes dropped: its page went away/g) ?? []).length > before,
      'the answers to the old page dropped', 60000);
  });
});

// The driver ends its session when the page's process dies, but the program
// and its window go on: what the new page does is read from the program's
// output and from the X server.
test('a web process that dies is started again with its project and page, and a second start reaches the window', { timeout: 300000 }, async () => {
  const app = await Session.create(driver, binary, ['--automation']);
  let program;
  try {
    await app.waitFor(up, 60000);
    await openPlanProject(app, { doc: 'channel-restart', file: plan, pages: 2, name: 'Restarted', page: 1 });
    const project = await ui(app).state('s.currentProject.id');
    // The local store writes a second after the last change.
    await pause(2500);
    ({ program } = programOf(driver.proc.pid));
    const { webProcesses } = programOf(driver.proc.pid);
    assert.equal(webProcesses.length, 1, 'one web process for the one window');
    const from = log.length;
    process.kill(Number(webProcesses[0]), 'SIGKILL');
    const after = () => log.slice(from);
    await eventually(() => /\[Shell\] the view of window main ended \(it crashed\); restarting it/.test(after()), 'the shell to see its view end', 30000);
    await eventually(() => after().includes(`[ViewRestart] The view was restarted; reopening project ${project} at channel-restart:1`), 'the new page to reopen the project', 60000);
    await eventually(() => /\[ViewRestart\][^]*Loading PDF Page: +\/rgba\/page\/channel-restart\/1\.png/.test(after()), 'the page that was shown to load again', 60000);
    // A picture for the eye: the notice on the new page.
    await pause(1500);
    const win = windowsTitled('Brevantile').at(-1);
    const ppm = execFileSync(path.join(path.dirname(binary), 'brevantile-x-capture'), [win], { timeout: 15000, maxBuffer: 64 << 20 });
    writeFileSync(path.join(artifacts, 'channel-view-restarted.ppm'), ppm);
    // A later start hands its project file to the window that came back, which tries to open it.
    const code = await new Promise((resolve) => {
      const child = spawn(binary, ['/tmp/After Restart.bvx'], { env: process.env, stdio: 'ignore' });
      child.once('exit', resolve);
    });
    assert.equal(code, 0);
    await eventually(() => /Open project by path failed[^\n]*\/tmp\/After Restart\.bvx/.test(after()), 'the window to take the later start\'s file', 30000);
    assert.ok(programOf(driver.proc.pid).program === program, 'the same program still runs');
  } finally {
    // WebDriver forgot the session when its page crashed: ending it stops the
    // program, which would hold the driver's output open and this suite with it.
    await app.end().catch(() => {});
  }
});
