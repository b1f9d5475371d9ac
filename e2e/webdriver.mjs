// A small W3C WebDriver client for WebKitWebDriver, enough for these suites.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { noteSlowWait } from './wait.mjs';

// Hang guards, far above what a step takes on a loaded machine.
const REQUEST_LIMIT_MS = 15 * 60_000;
const STOP_GRACE_MS = 10_000;
// What the program prints when the web process of one of its windows ends.
const VIEW_ENDED = /\[Shell\] the view of window \S+ ended \([^)]*\)/;

/** Every process below `root`, from the process table. */
export function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue;  // it ended while the table was read
    }
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = [];
  for (let queue = [root]; queue.length > 0;) {
    const below = children.get(queue.shift()) ?? [];
    found.push(...below);
    queue.push(...below);
  }
  return found;
}

// A process that ended but is not yet reaped (a zombie) counts as ended.
export const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
};

const signal = (pid, name) => {
  try {
    process.kill(pid, name);
  } catch {
    // already gone
  }
};

/** Waits a bounded time for `pids` to end, then kills those left. */
async function killAfterGrace(pids) {
  const until = Date.now() + STOP_GRACE_MS;
  while (pids.some(alive) && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  for (const p of pids) signal(p, 'SIGKILL');
}

// Drivers not stopped when this process ends take their group with them.
const running = new Set();
process.on('exit', () => {
  for (const driver of running) signal(-driver.proc.pid, 'SIGKILL');
});

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, deadlineMs) {
  const until = Date.now() + deadlineMs;
  while (Date.now() < until) {
    const open = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.once('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`WebKitWebDriver did not listen on port ${port}`);
}

export class Driver {
  // The driver leads a process group of its own, which the program and its
  // web processes join; nothing of it keeps this process alive, and a driver
  // left running is killed, group and all, when this process exits.
  static async start(env, log) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    const driver = new Driver(proc, `http://127.0.0.1:${port}`);
    running.add(driver);
    const read = (d) => {
      const text = d.toString();
      log(text);
      driver.watch(text);
    };
    proc.stdout.on('data', read);
    proc.stderr.on('data', read);
    proc.unref();
    proc.stdout.unref();
    proc.stderr.unref();
    try {
      await waitForPort(port, 15000);
    } catch (e) {
      await driver.stop();
      throw e;
    }
    return driver;
  }

  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
    this.sessions = new Set();
    this.recent = '';  // the end of the output, where a line may be cut
    this.stopped = null;
  }

  // A window whose web process ended answers nothing more: the requests of
  // every session open then fail at once, naming that.
  watch(text) {
    this.recent = (this.recent + text).slice(-4096);
    const ended = VIEW_ENDED.exec(this.recent);
    if (!ended) return;
    this.recent = '';
    for (const session of this.sessions) session.lose(`the web process died: ${ended[0]}`);
  }

  // `lost`, a signal, ends the request with its reason; so does the hang guard.
  async request(method, path, body, lost) {
    const ending = new AbortController();
    const guard = setTimeout(() => ending.abort(`no answer in ${REQUEST_LIMIT_MS} ms`), REQUEST_LIMIT_MS);
    const onLost = () => ending.abort(lost.reason);
    if (lost?.aborted) onLost();
    lost?.addEventListener('abort', onLost);
    let json;
    try {
      const res = await fetch(this.base + path, {
        method,
        headers: { 'content-type': 'application/json; charset=utf-8' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: ending.signal,
      });
      json = await res.json();
    } catch (e) {
      throw new Error(`WebDriver ${method} ${path}: ${ending.signal.aborted ? ending.signal.reason : e.message}`);
    } finally {
      clearTimeout(guard);
      lost?.removeEventListener('abort', onLost);
    }
    if (json.value && json.value.error) {
      const cause = lost?.aborted ? ` (${lost.reason})` : '';
      throw new Error(`WebDriver ${method} ${path}: ${json.value.error}: ${json.value.message}${cause}`);
    }
    return json.value;
  }

  /**
   * Ends the driver and whatever it started, in any state: the driver is
   * asked to end, then the group and every process found below the driver
   * are killed after a bounded wait. Never throws; safe to call again.
   */
  stop() {
    this.stopped ??= this.end();
    return this.stopped;
  }

  async end() {
    const pid = this.proc.pid;
    if (pid !== undefined) {
      const family = [pid, ...descendants(pid)];  // before they lose their parent
      signal(pid, 'SIGTERM');
      await killAfterGrace(family);
      signal(-pid, 'SIGKILL');
    }
    this.proc.stdout.destroy();
    this.proc.stderr.destroy();
    running.delete(this);
  }
}

export class Session {
  // The help guide opens by itself once a project is current; suites that do
  // not look at it switch that off first, as a user who ticked "Don't show
  // this again" has (the choice is kept in the profile the suites share).
  static async create(driver, binary, args, { helpGuideAtStart = false } = {}) {
    const before = new Set(descendants(driver.proc.pid));
    const value = await driver.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    const started = descendants(driver.proc.pid).filter((p) => !before.has(p));
    const session = new Session(driver, value.sessionId, started);
    if (!helpGuideAtStart) {
      try {
        await session.setHelpGuideAtStart(false);
      } catch (e) {
        await session.end().catch(() => {});  // the cause is `e`
        throw e;
      }
    }
    return session;
  }

  async setHelpGuideAtStart(on) {
    for (let i = 0; i < 500; i++) {
      const done = await this.execute(
        `const s = window.__BREVANTILE_STORE__; if (!s) return false; s.getState().setShowHelpGuideOnStartup(${on}); return true;`,
      ).catch(() => false);
      if (done) return;
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error('the interface never came up to set the help guide preference');
  }

  // `started`: the processes the driver started for this session (the
  // program, and a wrapper it runs under).
  constructor(driver, id, started = []) {
    this.driver = driver;
    this.id = id;
    this.started = started;
    this.ended = null;
    this.lost = new AbortController();
    driver.sessions.add(this);
  }

  lose(cause) {
    if (!this.lost.signal.aborted) this.lost.abort(cause);
  }

  cmd(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, this.lost.signal);
  }

  execute(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // `script` ends by calling arguments[arguments.length - 1] with the result.
  executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // Calls a command through the interface's transport: {ok, value} or {ok: false, error}.
  // The envelope travels as text: the driver reads an object's "error" member as its own failure.
  async invoke(cmd, args = {}) {
    const text = await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__BREVANTILE_IPC__.post(arguments[0], arguments[1]).then(
         (envelope) => done(JSON.stringify(envelope)),
         (e) => done(JSON.stringify({ ok: false, error: 'transport: ' + e })));`,
      cmd,
      args,
    );
    return JSON.parse(text);
  }

  async waitFor(script, timeoutMs = 10000) {
    const began = Date.now();
    const until = began + timeoutMs;
    for (;;) {
      const v = await this.execute(script);
      if (v) {
        noteSlowWait(began, timeoutMs, script);
        return v;
      }
      if (Date.now() > until) throw new Error(`timed out waiting for: ${script}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  screenshot() {
    return this.cmd('GET', '/screenshot');
  }

  // The driver forgets a session whose web process died: closing it then
  // fails with that cause.
  async close() {
    this.driver.sessions.delete(this);
    await this.driver.request('DELETE', `/session/${this.id}`, undefined, this.lost.signal);
  }

  /**
   * Closes the window whatever state the session is in. When the close
   * fails (the driver lost the session, or it did not answer), the program
   * the driver started for it would run on and hold the instance socket: it
   * is stopped, after a bounded wait, and then the close's error is thrown.
   * Safe to call again.
   */
  end() {
    this.ended ??= this.close().catch(async (e) => {
      // Only those still below the driver: an ended process's id may be another's now.
      const below = new Set(descendants(this.driver.proc.pid));
      const family = this.started.filter((p) => below.has(p)).flatMap((p) => [p, ...descendants(p)]);
      for (const p of family) signal(p, 'SIGTERM');
      await killAfterGrace(family);
      throw e;
    });
    return this.ended;
  }

  /** Runs `body`, then ends the session; an end that fails never hides the body's own error. */
  async closeAfter(body) {
    let value;
    try {
      value = await body();
    } catch (e) {
      await this.end().catch((closing) => {
        if (e instanceof Error) e.message += `\n(ending the session afterwards failed too: ${closing.message})`;
      });
      throw e;
    }
    await this.end();
    return value;
  }
}
