// A suite whose window loses its web process while a test waits on the page;
// run as a child of web_process_death.e2e.mjs, which checks how it ends.
// BREVANTILE_KILLED_AT names the file that takes the moment of the kill;
// BREVANTILE_WINDOW_IN_TEST set opens the window in the test rather than
// for the whole suite.
import { writeFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { startApp, stopApp, webProcesses } from './app_ui.mjs';
import { alive, Driver, Session } from './webdriver.mjs';

const inTest = !!process.env.BREVANTILE_WINDOW_IN_TEST;
let session;
let lostWindow;

before(async () => {
  session = inTest ? { driver: await Driver.start(process.env, () => {}) } : await startApp(() => {});
});

after(async () => {
  // What the test's own end left of the program, before the driver is stopped.
  if (lostWindow) console.log(`programs of the lost window still running: ${lostWindow.started.filter(alive).length}`);
  await stopApp(session);
});

const killWebProcessSoon = () => {
  const [web] = webProcesses(session.driver.proc.pid);
  if (!web) throw new Error('no web process below the driver');
  setTimeout(() => {
    process.kill(web, 'SIGKILL');
    writeFileSync(process.env.BREVANTILE_KILLED_AT, String(Date.now()));
  }, 1000);
};

test('waits on the page while its web process is killed', async () => {
  if (!inTest) {
    killWebProcessSoon();
    await session.app.waitFor('return false', 30 * 60_000);
    return;
  }
  const app = await Session.create(session.driver, process.env.BREVANTILE_BINARY, ['--automation']);
  lostWindow = app;
  await app.closeAfter(async () => {
    await app.waitFor('return !!window.__BREVANTILE_STORE__', 120_000);
    killWebProcessSoon();
    await app.waitFor('return false', 30 * 60_000);
  });
});
