// The installed program on the desktop: `make install` into a scratch
// prefix, the .bvx file type and its default program, opening a project the
// way a file manager does, updates from one version folder to the next (and
// the ones that must fail), the updater fetching from an HTTPS host, the
// Debian package, and `make uninstall`.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, statSync, unlinkSync, writeFileSync, existsSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { KEY, stopApp, ui } from './app_ui.mjs';
import { Driver, Session } from './webdriver.mjs';
import { windowsTitled } from './x_windows.mjs';
import { eventually } from './wait.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const binary = process.env.BREVANTILE_BINARY;
const build = path.dirname(path.dirname(binary));
const scratch = mkdtempSync(path.join(path.dirname(process.env.XDG_DATA_HOME), 'desktop-'));
const prefix = path.join(scratch, 'prefix');
const lib = path.join(prefix, 'lib', 'brevantile');
const projectType = 'application/x-brevantile-project';
const builtVersion = JSON.parse(readFileSync(path.join(build, 'desktop', 'manifest.json'), 'utf8')).version;

// The prefix is one of the desktop's data folders, as /usr/local is.
const env = {
  ...process.env,
  PATH: `${path.join(prefix, 'bin')}:${process.env.PATH}`,
  XDG_DATA_HOME: path.join(scratch, 'data'),
  XDG_CONFIG_HOME: path.join(scratch, 'config'),
  XDG_DATA_DIRS: `${path.join(prefix, 'share')}:/usr/share`,
};

function run(command, args, options = {}) {
  return spawnSync(command, args, { env, encoding: 'utf8', timeout: 300000, ...options });
}

function ok(command, args, options) {
  const result = run(command, args, options);
  assert.equal(result.status, 0, `${command} ${args.join(' ')}:\n${result.stdout}\n${result.stderr}`);
  return result.stdout.trim();
}


// A program started by the test; its output is kept as it arrives.
function started(command, args) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const program = { child, output: '', closed: false };
  child.stdout.on('data', (d) => { program.output += d; });
  child.stderr.on('data', (d) => { program.output += d; });
  child.stdout.on('close', () => { program.closed = true; });
  return program;
}

const waitForLine = (program, line) =>
  eventually(() => program.output.includes(line), `"${line}" in:\n${program.output}`);

// Xvfb runs no window manager: the helper sends the close message one would.
async function closeMainWindow(program) {
  const [win] = windowsTitled('Brevantile', true);
  execFileSync(path.join(build, 'bin', 'brevantile-wm-close'), [win], { timeout: 15000 });
  await eventually(() => program.closed, 'the program to end');
}

// Starts the launcher the way the menu entry's Exec line does and answers
// the version folder of the running program.
async function startFromLauncher(project) {
  const program = started('brevantile', [project]);
  await waitForLine(program, `[Setup] Cold-start project file: ${project}`);
  const exe = readlinkSync(`/proc/${program.child.pid}/exe`);
  await closeMainWindow(program);
  return path.relative(lib, exe);
}

// Files and links below `dir`, relative to it; links are not followed.
function filesUnder(dir, below = '') {
  if (!existsSync(dir)) return [];
  return readdirSync(path.join(dir, below), { withFileTypes: true })
    .flatMap((e) => (e.isDirectory() ? filesUnder(dir, path.join(below, e.name)) : [path.join(below, e.name)]))
    .sort();
}

// What the database tools write, not the install.
const isDatabase = (f) => /^share\/mime\/(?!packages\/)/.test(f) || f === 'share/applications/mimeinfo.cache';

const pngSize = (file) => {
  const head = readFileSync(file).subarray(0, 24);
  return [head.readUInt32BE(16), head.readUInt32BE(20)];
};

const project = path.join(scratch, 'Tower Job.bvx');
const secondProject = path.join(scratch, 'Annex.bvx');
const key = { pub: path.join(scratch, 'release.pub'), sec: path.join(scratch, 'release.key') };
let installedFiles = [];
let driver;
let driverLog = '';

// The update host: latest.json and packages over HTTPS from 127.0.0.1, with a
// certificate made here that the installation is told to trust. A path in
// `trickles` is sent `bytes` at a time every `everyMs`, as a slow host does;
// `asked` counts the requests for each path.
const host = {
  files: new Map(), redirects: new Map(), trickles: new Map(), asked: new Map(), server: null, origin: '',
  ca: path.join(scratch, 'host-cert.pem'),
};

function trickle(res, body, { bytes, everyMs }) {
  let at = 0;
  const timer = setInterval(() => {
    if (at >= body.length) {
      clearInterval(timer);
      res.end();
      return;
    }
    res.write(body.subarray(at, at + bytes));
    at += bytes;
  }, everyMs);
  res.on('close', () => clearInterval(timer));
}

async function startUpdateHost() {
  const keyFile = path.join(scratch, 'host-key.pem');
  ok('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', keyFile,
    '-out', host.ca, '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
  host.server = https.createServer({ key: readFileSync(keyFile), cert: readFileSync(host.ca) }, (req, res) => {
    host.asked.set(req.url, (host.asked.get(req.url) ?? 0) + 1);
    if (host.redirects.has(req.url)) {
      res.writeHead(302, { location: host.redirects.get(req.url) }).end();
      return;
    }
    const body = host.files.get(req.url);
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
    if (host.trickles.has(req.url)) trickle(res, body, host.trickles.get(req.url));
    else res.end(body);
  });
  await new Promise((resolve) => host.server.listen(0, '127.0.0.1', resolve));
  host.origin = `https://127.0.0.1:${host.server.address().port}`;
}

function offer(version, packageBytes, signature, notes = 'Faster page loading') {
  const file = `/brevantile-${version}.tar.gz`;
  host.files.set(file, packageBytes);
  const platform = `linux-${ok('uname', ['-m'])}`;
  host.files.set('/latest.json', Buffer.from(JSON.stringify({
    version, notes, pub_date: '2026-12-16T00:00:00Z',
    platforms: { [platform]: { url: host.origin + file, signature } },
  })));
  return file;
}

const noticeText = () => "return document.querySelector('.notices')?.textContent ?? ''";

// A notice titled `title` that is on screen and not covered where its title is.
const noticeShown = (title) => `{
  const notice = [...document.querySelectorAll('.notice')].find((n) => n.querySelector('.notice-title').textContent === ${JSON.stringify(title)});
  if (!notice) return false;
  const r = notice.querySelector('.notice-title').getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  return x > 0 && y > 0 && x < innerWidth && y < innerHeight && notice.contains(document.elementFromPoint(x, y));
}`;

async function keepScreenshot(app, name) {
  // two frames, so that the screenshot shows what was just laid out
  await app.executeAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  writeFileSync(path.join(process.env.BREVANTILE_E2E_ARTIFACTS, name), Buffer.from(await app.screenshot(), 'base64'));
}

function readlinkOrNull(link) {
  try {
    return readlinkSync(link);
  } catch {
    return null;
  }
}

before(async () => {
  mkdirSync(env.XDG_DATA_HOME, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  const invoke = path.join(build, 'bin', 'brevantile-invoke');
  for (const [file, id, name] of [[project, 'e2e-tower', 'Tower Job'], [secondProject, 'e2e-annex', 'Annex']]) {
    const data = JSON.stringify({ version: '1.0', project: { id, name, pdfs: [] } });
    const answer = ok(invoke, ['save_project_bundle', JSON.stringify({ path: file, data })]);
    assert.equal(answer.split('\n').at(-1), '{"ok":null}', answer);
  }
  ok('minisign', ['-G', '-W', '-p', key.pub, '-s', key.sec]);
  await startUpdateHost();
  driver = await Driver.start(env, (text) => { driverLog += text; });
});

after(async () => {
  await stopApp({ driver }, 'desktop-webdriver.log', driverLog);
  host.server?.close();
  writeFileSync(path.join(process.env.BREVANTILE_E2E_ARTIFACTS, 'desktop-files.txt'), filesUnder(prefix).join('\n'));
});

describe('installed program', () => {
  test('make install puts the launcher, the version folder, the menu entry, icons and file type under the prefix', () => {
    ok('make', ['-C', root, 'install', `PREFIX=${prefix}`, `BUILD=${build}`,
      `UPDATE_KEY=${key.pub}`, `UPDATE_ENDPOINT=${host.origin}/latest.json`, `UPDATE_CA=${host.ca}`]);
    assert.equal(readlinkSync(path.join(lib, 'current')), `versions/${builtVersion}`);
    assert.equal(readlinkSync(path.join(prefix, 'bin', 'brevantile')), '../lib/brevantile/current/bin/brevantile');
    const entry = path.join(prefix, 'share', 'applications', 'brevantile.desktop');
    ok('desktop-file-validate', [entry]);
    assert.match(readFileSync(entry, 'utf8'), new RegExp(`^Exec=brevantile %f$[\\s\\S]*^MimeType=${projectType};$`, 'm'));
    for (const size of [32, 128, 256]) {
      assert.deepEqual(pngSize(path.join(prefix, 'share', 'icons', 'hicolor', `${size}x${size}`, 'apps', 'brevantile.png')),
        [size, size]);
    }
    installedFiles = filesUnder(prefix).filter((f) => !isDatabase(f));
    assert.ok(installedFiles.includes(`lib/brevantile/versions/${builtVersion}/bin/brevantile`), installedFiles.join('\n'));
  });

  test('the desktop names the project type for .bvx files and Brevantile as their program', () => {
    const copyWithoutName = path.join(scratch, 'attachment');
    writeFileSync(copyWithoutName, readFileSync(project));
    // xdg-mime asks GIO on GNOME and File::MimeInfo elsewhere; only GIO reads
    // the magic of types outside /usr/share, so only it is asked for the
    // file without a name.
    for (const [desktop, files] of [['GNOME', [project, copyWithoutName]], ['', [project]]]) {
      const options = { env: { ...env, XDG_CURRENT_DESKTOP: desktop } };
      for (const file of files) {
        assert.equal(ok('xdg-mime', ['query', 'filetype', file], options), projectType, `${desktop}: ${file}`);
      }
      assert.equal(ok('xdg-mime', ['query', 'default', projectType], options), 'brevantile.desktop', desktop);
    }
  });

  test('gio open starts the program with the project, and a second open reaches its window', async () => {
    const program = started('gio', ['open', project]);
    try {
      await waitForLine(program, `[Setup] Cold-start project file: ${project}`);
      // The interface takes the path at its start and reads the archive.
      await waitForLine(program, `Loaded .bvx archive from: ${project}`);
      ok('gio', ['open', secondProject]);
      await waitForLine(program, `[SingleInstance] Project file from a later start: ${secondProject}`);
      await waitForLine(program, `Loaded .bvx archive from: ${secondProject}`);
      assert.equal(windowsTitled('Brevantile', true).length, 1);
    } finally {
      await closeMainWindow(program);
    }
  });

  test('an update installed while the program runs is what its restart starts', async () => {
    const app = await Session.create(driver, path.join(prefix, 'bin', 'brevantile'), ['--automation']);
    let exe = null;
    try {
      await app.waitFor('return document.readyState === "complete" && !!window.__BREVANTILE_IPC__');
      exe = `/proc/${ok('xdotool', ['getwindowpid', windowsTitled('Brevantile', true)[0]])}/exe`;
      const running = () => readlinkOrNull(exe);
      const programOf = (version) => path.join(lib, 'versions', version, 'bin', 'brevantile');
      assert.equal(running(), programOf(builtVersion));

      const pkg = ok(path.join(root, 'scripts', 'make-update'), [build, '0.9.1', key.sec, scratch]);
      assert.equal(ok(path.join(lib, 'current', 'bin', 'brevantile-update'), [pkg]), 'installed version 0.9.1');
      assert.equal(readlinkSync(path.join(lib, 'current')), 'versions/0.9.1');
      assert.equal(running(), programOf(builtVersion));

      // Asked after this script has answered: the program quits at once.
      await app.execute(`setTimeout(() => window.__BREVANTILE_IPC__.post('plugin:process|restart', {}), 100)`);
      await eventually(() => running() === programOf('0.9.1'), 'the same process to start again as the new version');
      await eventually(() => windowsTitled('Brevantile').length === 1, 'the window of the restarted program');
      execFileSync(path.join(build, 'bin', 'brevantile-wm-close'), [windowsTitled('Brevantile', true)[0]], { timeout: 15000 });
      // A zombie until the driver reaps it: its program link is gone.
      await eventually(() => running() === null, 'the restarted program to end');
    } finally {
      const left = exe && readlinkOrNull(exe) !== null;
      if (left) process.kill(Number(exe.split('/')[2]));
      await app.end().catch(() => {});  // the driver lost its browser with the restart
    }
    assert.equal(await startFromLauncher(project), 'versions/0.9.1/bin/brevantile');
  });

  test('a tampered package and a full disk each leave the running version in place', async () => {
    const pkg = ok(path.join(root, 'scripts', 'make-update'), [build, '0.9.2', key.sec, scratch]);
    const tampered = path.join(scratch, 'tampered.tar.gz');
    const bytes = readFileSync(pkg);
    bytes[bytes.length >> 1] ^= 0x20;
    writeFileSync(tampered, bytes);
    const updater = path.join(lib, 'current', 'bin', 'brevantile-update');
    const attempts = [
      ['tampered', updater, [tampered, `${pkg}.minisig`], /verify: the signature does not match the file/],
      // A file-size limit makes every write past it fail, as a full disk would.
      ['full disk', 'bash', ['-c', 'ulimit -f 512 && exec "$0" "$1"', updater, pkg], /unpack: cannot write .*: File too large/],
    ];
    for (const [name, command, args, complaint] of attempts) {
      const result = run(command, args);
      assert.equal(result.status, 1, `${name}: ${result.stdout}${result.stderr}`);
      assert.match(result.stderr, complaint, name);
      assert.equal(readlinkSync(path.join(lib, 'current')), 'versions/0.9.1', name);
      assert.deepEqual(readdirSync(path.join(lib, 'versions')).sort(), [builtVersion, '0.9.1'].sort(), name);
      assert.equal(await startFromLauncher(project), 'versions/0.9.1/bin/brevantile', name);
    }
  });

  test('the updater refuses a tampered package from the host and the running version stays', async () => {
    const pkg = ok(path.join(root, 'scripts', 'make-update'), [build, '0.9.3', key.sec, scratch]);
    const bytes = readFileSync(pkg);
    bytes[bytes.length >> 1] ^= 0x20;
    offer('0.9.3', bytes, readFileSync(`${pkg}.minisig`, 'utf8'));
    const app = await Session.create(driver, path.join(prefix, 'bin', 'brevantile'), ['--automation']);
    await app.closeAfter(async () => {
      await app.waitFor(noticeShown('Update failed'), 120000);
      await keepScreenshot(app, 'update-failed.png');
      assert.match(driverLog, /Failed to download update.*verify: the signature does not match the file/);
    });
    assert.equal(readlinkSync(path.join(lib, 'current')), 'versions/0.9.1');
    assert.deepEqual(readdirSync(path.join(lib, 'versions')).sort(), [builtVersion, '0.9.1'].sort());
  });

  test('the updater downloads a signed update, and "Relaunch now" starts the new version', async () => {
    const pkg = ok(path.join(root, 'scripts', 'make-update'), [build, '0.9.3', key.sec, scratch]);
    offer('0.9.3', readFileSync(pkg), readFileSync(`${pkg}.minisig`, 'utf8'));
    const app = await Session.create(driver, path.join(prefix, 'bin', 'brevantile'), ['--automation']);
    let exe = null;
    try {
      await app.waitFor(noticeShown('Update v0.9.3 ready'), 120000);
      await keepScreenshot(app, 'update-ready.png');
      exe = `/proc/${ok('xdotool', ['getwindowpid', windowsTitled('Brevantile', true)[0]])}/exe`;
      assert.equal(readlinkOrNull(exe), path.join(lib, 'versions', '0.9.1', 'bin', 'brevantile'));
      // Pressed after this script has answered: the program restarts at once.
      await app.execute(`setTimeout(() => [...document.querySelectorAll('.notices button')]
        .find((b) => b.textContent === 'Relaunch now').click(), 100)`);
      await eventually(() => readlinkOrNull(exe) === path.join(lib, 'versions', '0.9.3', 'bin', 'brevantile'),
        'the program to start again as the new version', 60000);
      assert.equal(readlinkSync(path.join(lib, 'current')), 'versions/0.9.3');
      await eventually(() => windowsTitled('Brevantile').length === 1, 'the window of the restarted program');
      execFileSync(path.join(build, 'bin', 'brevantile-wm-close'), [windowsTitled('Brevantile', true)[0]], { timeout: 15000 });
      await eventually(() => readlinkOrNull(exe) === null, 'the restarted program to end');
    } finally {
      if (exe && readlinkOrNull(exe) !== null) process.kill(Number(exe.split('/')[2]));
      await app.end().catch(() => {});  // the driver lost its browser with the restart
    }
    assert.deepEqual(readdirSync(path.join(lib, 'versions')).sort(), ['0.9.1', '0.9.3']);
  });

  test('a signed package of another version than the offered one is refused at its download', async () => {
    const pkg = ok(path.join(root, 'scripts', 'make-update'), [build, '0.0.5', key.sec, scratch]);
    offer('9.9.9', readFileSync(pkg), readFileSync(`${pkg}.minisig`, 'utf8'));
    const logFrom = driverLog.length;
    const app = await Session.create(driver, path.join(prefix, 'bin', 'brevantile'), ['--automation']);
    await app.closeAfter(async () => {
      await app.waitFor(noticeShown('Update failed'), 120000);
      assert.match(driverLog.slice(logFrom), /Failed to download update.*check: the package holds version 0\.0\.5, not the offered version 9\.9\.9/);
      assert.equal(await app.execute(`return document.body.textContent.includes('Update v9.9.9 ready')`), false);
    });
    assert.equal(readlinkSync(path.join(lib, 'current')), 'versions/0.9.3');
    assert.deepEqual(readdirSync(path.join(lib, 'versions')).sort(), ['0.9.1', '0.9.3']);
  });

  test('a slow update host: the check gives up at its bounds, and a stalled critical download can be retried and closed', async () => {
    // Short bounds for this program only; the program's own are 30 s and more.
    let slowLog = '';
    const slowDriver = await Driver.start({ ...env, BREVANTILE_FETCH_STALL_SECONDS: '2', BREVANTILE_FETCH_DEADLINE_SECONDS: '6' },
      (text) => { slowLog += text; });
    const pkg = ok(path.join(root, 'scripts', 'make-update'), [build, '0.9.4', key.sec, scratch]);
    const startedWithin = async (line, what) => {
      const logFrom = slowLog.length;
      const began = Date.now();
      const app = await Session.create(slowDriver, path.join(prefix, 'bin', 'brevantile'), ['--automation']);
      await app.closeAfter(async () => {
        await eventually(() => line.test(slowLog.slice(logFrom)), `${what}: the console line`, 60000);
        assert.equal(await app.execute(noticeText()), '', what);
      });
      return Date.now() - began;
    };
    try {
      // 2 bytes a second: below the lowest speed.
      offer('0.9.4', readFileSync(pkg), readFileSync(`${pkg}.minisig`, 'utf8'));
      host.trickles.set('/latest.json', { bytes: 1, everyMs: 500 });
      const stalled = await startedWithin(/Failed to check for updates check: cannot fetch https:\/\/127\.0\.0\.1:\d+\/latest\.json: the host sent less than 1024 bytes a second for 2 s/, 'a stalled check');
      // Fast enough never to stall, too long to end within the deadline.
      offer('0.9.4', readFileSync(pkg), readFileSync(`${pkg}.minisig`, 'utf8'), `Faster ${'page loading '.repeat(4000)}`);
      host.trickles.set('/latest.json', { bytes: 1500, everyMs: 250 });
      const slow = await startedWithin(/Failed to check for updates check: cannot fetch https:\/\/127\.0\.0\.1:\d+\/latest\.json: the host did not send its whole answer within 6 s/, 'a slow check');
      console.log(`slow hosts: a stalled check failed ${stalled} ms and a slow one ${slow} ms after the window was asked for`);

      host.trickles.delete('/latest.json');
      const file = offer('0.9.4', readFileSync(pkg), readFileSync(`${pkg}.minisig`, 'utf8'), '[CRITICAL]  Fixes');
      host.trickles.set(file, { bytes: 1, everyMs: 500 });
      host.asked.delete(file);
      const app = await Session.create(slowDriver, path.join(prefix, 'bin', 'brevantile'), ['--automation']);
      const { tap } = ui(app);
      const dialog = `document.querySelector('[role="alertdialog"][aria-label="Update Available"]')`;
      const button = (label) => `[...${dialog}?.querySelectorAll('button') ?? []].find((b) => b.textContent === ${JSON.stringify(label)})`;
      await app.closeAfter(async () => {
        await app.waitFor(`return !!${button('Downloading...')}?.disabled`, 60000);
        await app.waitFor(`return ${button('Update Now')}?.disabled === false && !!${button('Close')}`, 60000);
        await keepScreenshot(app, 'update-critical-stalled.png');
        assert.match(slowLog, /Failed to download update.*download: cannot fetch https:\/\/127\.0\.0\.1:\d+\/brevantile-0\.9\.4\.tar\.gz: the host sent less than 1024 bytes a second for 2 s/);
        assert.equal(host.asked.get(file), 1);
        // "Update Now" downloads again, and fails again the same way.
        await app.execute(`${button('Update Now')}.click()`);
        await app.waitFor(`return !!${button('Downloading...')} || ${button('Update Now')}?.disabled === false`, 30000);
        await eventually(() => host.asked.get(file) === 2, 'a second request for the package');
        await app.waitFor(`return ${button('Update Now')}?.disabled === false && !!${button('Close')}`, 60000);
        await tap(KEY.ESCAPE);
        await app.waitFor(`return !${dialog}`);
      });
    } finally {
      host.trickles.clear();
      await slowDriver.stop();
      writeFileSync(path.join(process.env.BREVANTILE_E2E_ARTIFACTS, 'desktop-slow-host-webdriver.log'), slowLog);
    }
    assert.equal(readlinkSync(path.join(lib, 'current')), 'versions/0.9.3');
  });

  test('brevantile-update refuses a version that is not semantic, not newer than the current one or not the one its name offers', () => {
    const updater = path.join(lib, 'current', 'bin', 'brevantile-update');
    const cases = [
      ['banana', /^brevantile-update: check: the package's version "banana" is not a semantic version: manifest\.json names its version as MAJOR\.MINOR\.PATCH, optionally followed by -PRERELEASE and \+BUILD$/m],
      ['0.9.2', /^brevantile-update: check: the package's version 0\.9\.2 is not newer than the running version 0\.9\.3$/m],
    ];
    // A package named for another version than it holds, as a downgrade in disguise.
    const disguised = path.join(scratch, 'brevantile-9.9.9.tar.gz');
    const older = ok(path.join(root, 'scripts', 'make-update'), [build, '0.0.5', key.sec, scratch]);
    copyFileSync(older, disguised);
    copyFileSync(`${older}.minisig`, `${disguised}.minisig`);
    cases.push([disguised, /^brevantile-update: check: the package holds version 0\.0\.5, not the offered version 9\.9\.9$/m]);
    for (const [version, refusal] of cases) {
      const pkg = version.endsWith('.tar.gz') ? version : ok(path.join(root, 'scripts', 'make-update'), [build, version, key.sec, scratch]);
      const result = run(updater, [pkg]);
      assert.equal(result.status, 1, `${version}: ${result.stdout}${result.stderr}`);
      assert.match(result.stderr, refusal, version);
      assert.equal(readlinkSync(path.join(lib, 'current')), 'versions/0.9.3', version);
      assert.deepEqual(readdirSync(path.join(lib, 'versions')).sort(), ['0.9.1', '0.9.3'], version);
    }
  });

  test('a signed package holding devices, set-id files or a program that links to a shell is refused', () => {
    const updater = path.join(lib, 'current', 'bin', 'brevantile-update');
    // A version folder 0.9.5 with the real updater, and what each case adds.
    const craft = (name) => {
      const work = mkdtempSync(path.join(scratch, `${name}-`));
      const folder = path.join(work, '0.9.5');
      mkdirSync(path.join(folder, 'bin'), { recursive: true });
      writeFileSync(path.join(folder, 'manifest.json'), '{"version":"0.9.5","program":"bin/brevantile"}\n');
      copyFileSync(path.join(build, 'bin', 'brevantile-update'), path.join(folder, 'bin', 'brevantile-update'));
      return { work, folder };
    };
    const pack = ({ work }, name) => {
      const pkg = path.join(scratch, `${name}.tar.gz`);
      ok('tar', ['--create', '--gzip', '--owner=0', '--group=0', '--file', pkg, '-C', work, '0.9.5']);
      ok('minisign', ['-S', '-s', key.sec, '-m', pkg, '-x', `${pkg}.minisig`, '-t', name], { input: '' });
      return pkg;
    };
    const cases = [];
    const shell = craft('shell');
    ok('ln', ['-s', '/bin/sh', path.join(shell.folder, 'bin', 'brevantile')]);
    cases.push(['bin/brevantile -> /bin/sh', pack(shell, 'shell'), /unpack: the package's link "0\.9\.5\/bin\/brevantile" to "\/bin\/sh" leads outside its version folder/]);
    if (process.getuid() === 0) {
      const device = craft('device');
      writeFileSync(path.join(device.folder, 'bin', 'brevantile'), '#!/bin/sh\n', { mode: 0o755 });
      ok('mknod', [path.join(device.folder, 'sda'), 'b', '8', '0']);
      cases.push(['a block device', pack(device, 'device'), /unpack: the package holds a block device at "0\.9\.5\/sda": only files, folders and symbolic links are unpacked/]);
    } else {
      console.log('skipped the device node package: making a device node needs root');
    }
    for (const [name, pkg, refusal] of cases) {
      const result = run(updater, [pkg]);
      assert.equal(result.status, 1, `${name}: ${result.stdout}${result.stderr}`);
      assert.match(result.stderr, refusal, name);
      assert.equal(readlinkSync(path.join(lib, 'current')), 'versions/0.9.3', name);
      assert.deepEqual(readdirSync(path.join(lib, 'versions')).sort(), ['0.9.1', '0.9.3'], name);
    }

    // Set-id and world-write bits are dropped; the rest installs.
    const modes = craft('modes');
    writeFileSync(path.join(modes.folder, 'bin', 'brevantile'), '#!/bin/sh\necho 0.9.5\n');
    execFileSync('chmod', ['6777', path.join(modes.folder, 'bin', 'brevantile')]);
    const installed = run(updater, [pack(modes, 'modes')]);
    assert.equal(installed.status, 0, installed.stderr);
    const program = path.join(lib, 'versions', '0.9.5', 'bin', 'brevantile');
    assert.equal(statSync(program).mode & 0o7777, 0o775);
    // Back to the real program for the tests after this one.
    const real = ok(path.join(root, 'scripts', 'make-update'), [build, '0.9.6', key.sec, scratch]);
    assert.equal(ok(updater, [real]), 'installed version 0.9.6');
  });

  test('installs run at once leave current naming a complete version folder', async () => {
    const updater = path.join(lib, 'current', 'bin', 'brevantile-update');
    const runAsync = (args) => new Promise((resolve) => {
      const child = spawn(updater, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      child.stdout.on('data', (d) => { out += d; });
      child.stderr.on('data', (d) => { out += d; });
      child.on('close', (status) => resolve({ status, out: out.trim() }));
    });
    const rounds = 3;
    for (let round = 0; round < rounds; round++) {
      const versions = [1, 2, 3].map((i) => `1.${round}.${i}`);
      const packages = versions.map((v) => ok(path.join(root, 'scripts', 'make-update'), [build, v, key.sec, scratch]));
      const results = await Promise.all(packages.map((pkg) => runAsync([pkg])));
      const installed = results.filter((r) => r.status === 0).map((r) => r.out.replace('installed version ', ''));
      for (const r of results.filter((x) => x.status !== 0)) assert.match(r.out, /is not newer than the running version/, r.out);
      const current = readlinkSync(path.join(lib, 'current'));
      assert.equal(current, `versions/${installed.sort().at(-1)}`, JSON.stringify(results));
      assert.ok(statSync(path.join(lib, current, 'bin', 'brevantile')).isFile(), current);
      assert.equal(readdirSync(path.join(lib, 'versions')).filter((n) => n.startsWith('.')).length, 0);
    }
    assert.equal(await startFromLauncher(project), `versions/1.${rounds - 1}.3/bin/brevantile`);
  });

  test('a check that cannot run says why in the console and shows nothing', async () => {
    const settings = path.join(lib, 'updates.json');
    const kept = readFileSync(settings, 'utf8');
    host.redirects.set('/moved.json', `http://127.0.0.1:${host.server.address().port}/latest.json`);
    const cases = [
      ['no settings', null, /Failed to check for updates updates are off: no update settings in this installation/],
      ['a redirect to http', kept.replace('/latest.json', '/moved.json'),
        /Failed to check for updates check: cannot fetch https:\/\/127\.0\.0\.1:\d+\/moved\.json: .*"?http"? not supported/i],
    ];
    try {
      for (const [name, text, line] of cases) {
        if (text === null) unlinkSync(settings);
        else writeFileSync(settings, text);
        const logFrom = driverLog.length;
        const app = await Session.create(driver, path.join(prefix, 'bin', 'brevantile'), ['--automation']);
        await app.closeAfter(async () => {
          await eventually(() => line.test(driverLog.slice(logFrom)), `${name}: the console line`);
          assert.equal(await app.execute(noticeText()), '', name);
        });
      }
    } finally {
      writeFileSync(settings, kept);
    }
  });

  test('the Debian package holds the same files and names the libraries it needs', () => {
    const deb = ok(path.join(root, 'scripts', 'package-deb'), [build, scratch]);
    const paths = ok('dpkg-deb', ['-c', deb]).split('\n')
      .filter((l) => !l.startsWith('d'))
      .map((l) => l.split(/\s+/)[5].replace(/^\.\/usr\//, ''))
      .sort();
    const ownInstall = installedFiles.filter((f) => !['lib/brevantile/installed-files', 'lib/brevantile/updates.json', 'lib/brevantile/update-ca.pem'].includes(f));
    assert.deepEqual(paths, ownInstall);
    const depends = ok('dpkg-deb', ['-f', deb, 'Depends']);
    for (const needed of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsodium23', 'tesseract-ocr-eng']) {
      assert.match(depends, new RegExp(`(^|, )${needed}( |,|$)`), depends);
    }
  });

  test('make uninstall removes every file it installed and the desktop forgets the type', () => {
    ok('make', ['-C', root, 'uninstall', `PREFIX=${prefix}`]);
    const left = filesUnder(prefix);
    assert.deepEqual(left.filter((f) => !isDatabase(f)), []);
    assert.ok(!existsSync(lib));
    assert.notEqual(run('xdg-mime', ['query', 'filetype', project]).stdout.trim(), projectType);
  });
});
