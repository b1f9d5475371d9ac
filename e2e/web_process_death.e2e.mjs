// A web process killed while a test waits on its page: that test fails,
// naming the cause, and its suite ends soon after, leaving no process behind.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { eventually } from './wait.mjs';

const suite = fileURLToPath(new URL('web_process_dies.mjs', import.meta.url));

/** The processes whose environment holds `entry`. */
function marked(entry) {
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/environ`, 'latin1').split('\0').includes(entry);
    } catch {
      return false;
    }
  });
}

// The window of the whole suite, and one a test opens and ends itself.
const cases = [
  ['the window of the suite', {}, []],
  ['a window opened in the test', { BREVANTILE_WINDOW_IN_TEST: '1' }, [
    /ending the session afterwards failed too: WebDriver DELETE \/session\/\S+: the web process died/,
    /programs of the lost window still running: 0/,
  ]],
];

test('a test waiting on a page whose web process dies fails with that cause, and its suite ends within a minute', { timeout: 30 * 60_000 }, async (t) => {
  for (const [name, extraEnv, lines] of cases) {
    const dir = mkdtempSync(path.join(path.dirname(process.env.XDG_DATA_HOME), 'web-death-'));
    const mark = `BREVANTILE_WEB_DEATH=${dir}`;
    const killedAt = path.join(dir, 'killed-at');
    // A run of its own, not a part of this one's report.
    const { NODE_TEST_CONTEXT, ...env } = process.env;
    const child = spawn(process.execPath, ['--test', '--test-reporter=spec', suite], {
      env: { ...env, ...extraEnv, BREVANTILE_KILLED_AT: killedAt, BREVANTILE_WEB_DEATH: dir },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, at: Date.now() })));
    const killed = () => (existsSync(killedAt) ? Number(readFileSync(killedAt, 'utf8')) : null);
    // A suite still running well past the minute it has is not waited for.
    const stillRunning = eventually(() => killed() !== null && Date.now() - killed() > 90_000, 'the kill', 10 * 60_000).then(() => null);
    try {
      const end = await Promise.race([ended, stillRunning]);
      assert.ok(end, `${name}: the suite still ran 90 s after its web process was killed:\n${output}`);
      assert.ok(killed() !== null, `${name}: the suite ended before its web process was killed:\n${output}`);
      t.diagnostic(`${name}: the suite ended ${end.at - killed()} ms after its web process was killed`);
      assert.ok(end.at - killed() < 60_000, `${name}: the suite ended ${end.at - killed()} ms after the kill:\n${output}`);
      assert.equal(end.code, 1, output);
      assert.match(output, /the web process died: \[Shell\] the view of window main ended \(it crashed\)/);
      assert.match(output, /✖ waits on the page while its web process is killed/);
      for (const line of lines) assert.match(output, line, name);
      await eventually(() => marked(mark).length === 0, `${name}: the suite's processes to end: ${marked(mark).join(' ')}`, 15_000);
    } finally {
      if (child.exitCode === null && child.signalCode === null) process.kill(-child.pid, 'SIGKILL');
      for (const pid of marked(mark)) process.kill(Number(pid), 'SIGKILL');
    }
  }
});
