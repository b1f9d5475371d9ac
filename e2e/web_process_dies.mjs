// A suite whose window loses its web process while a test waits on the page;
// run as a child of web_process_death.e2e.mjs, which checks how it ends.
// BREVANTILE_KILLED_AT names the file that takes the moment of the kill.
import { writeFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { startApp, stopApp, webProcesses } from './app_ui.mjs';

let session;

before(async () => {
  session = await startApp(() => {});
});

after(() => stopApp(session));

test('waits on the page while its web process is killed', async () => {
  const [web] = webProcesses(session.driver.proc.pid);
  if (!web) throw new Error('no web process below the driver');
  setTimeout(() => {
    process.kill(web, 'SIGKILL');
    writeFileSync(process.env.BREVANTILE_KILLED_AT, String(Date.now()));
  }, 1000);
  await session.app.waitFor('return false', 30 * 60_000);
});
