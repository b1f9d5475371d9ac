// A web process killed while a test waits on its page: that test fails,
// naming the cause, and its suite ends soon after, leaving no process behind.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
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

test('a test waiting on a page whose web process dies fails with that cause, and its suite ends within a minute', { timeout: 15 * 60_000 }, async () => {
  const dir = mkdtempSync(path.join(path.dirname(process.env.XDG_DATA_HOME), 'web-death-'));
  const mark = `BREVANTILE_WEB_DEATH=${dir}`;
  const killedAt = path.join(dir, 'killed-at');
  const child = spawn(process.execPath, ['--test', '--test-reporter=spec', suite], {
    env: { ...process.env, BREVANTILE_KILLED_AT: killedAt, BREVANTILE_WEB_DEATH: dir },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, at: Date.now() })));
  try {
    const end = await ended;
    const killed = Number(readFileSync(killedAt, 'utf8'));
    assert.ok(end.at - killed < 60_000, `the suite ended ${end.at - killed} ms after the kill:\n${output}`);
    assert.equal(end.code, 1, output);
    assert.match(output, /the web process died: \[Shell\] the view of window main ended \(it crashed\)/);
    assert.match(output, /✖ waits on the page while its web process is killed/);
    await eventually(() => marked(mark).length === 0, `the suite's processes to end: ${marked(mark).join(' ')}`, 15_000);
  } finally {
    if (child.exitCode === null && child.signalCode === null) process.kill(-child.pid, 'SIGKILL');
    for (const pid of marked(mark)) process.kill(Number(pid), 'SIGKILL');
  }
});
