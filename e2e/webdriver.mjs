// A small W3C WebDriver client for WebKitWebDriver, enough for these suites.
import { spawn } from 'node:child_process';
import net from 'node:net';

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
  static async start(env, log) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    proc.stdout.on('data', (d) => log(d.toString()));
    proc.stderr.on('data', (d) => log(d.toString()));
    await waitForPort(port, 15000);
    return new Driver(proc, `http://127.0.0.1:${port}`);
  }

  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
  }

  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (json.value && json.value.error) {
      throw new Error(`WebDriver ${method} ${path}: ${json.value.error}: ${json.value.message}`);
    }
    return json.value;
  }

  async stop() {
    this.proc.kill('SIGTERM');
    await new Promise((r) => (this.proc.exitCode !== null ? r() : this.proc.once('exit', r)));
  }
}

export class Session {
  // The help guide opens by itself once a project is current; suites that do
  // not look at it switch that off first, as a user who ticked "Don't show
  // this again" has (the choice is kept in the profile the suites share).
  static async create(driver, binary, args, { helpGuideAtStart = false } = {}) {
    const value = await driver.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    const session = new Session(driver, value.sessionId);
    if (!helpGuideAtStart) await session.setHelpGuideAtStart(false);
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

  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  cmd(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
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
    const until = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.execute(script);
      if (v) return v;
      if (Date.now() > until) throw new Error(`timed out waiting for: ${script}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  screenshot() {
    return this.cmd('GET', '/screenshot');
  }

  async close() {
    await this.cmd('DELETE', '');
  }
}
