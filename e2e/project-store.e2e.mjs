// The local project store in the real window: a project made in the
// application store lands in "projects/" under the data folder and is
// there again after the program is restarted.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { stopApp } from './app_ui.mjs';
import { Driver, Session } from './webdriver.mjs';
import { windowsTitled } from './x_windows.mjs';
import { eventually } from './wait.mjs';
import { readStoredProject } from './stored_project.mjs';

const binary = process.env.BREVANTILE_BINARY;
const projectsDir = path.join(process.env.XDG_DATA_HOME, 'com.brevantile.brevantile', 'projects');

let driverLog = '';
let driver;

before(async () => {
  driver = await Driver.start(process.env, (text) => { driverLog += text; });
});

after(() => stopApp({ driver }, 'project-store-webdriver.log', driverLog));

async function openApp() {
  const session = await Session.create(driver, binary, ['--automation']);
  await session.waitFor('return document.readyState === "complete" && !!window.__BREVANTILE_STORE__');
  return session;
}

function readJson(file) {
  try {
    return JSON.parse(readFileSync(path.join(projectsDir, file), 'utf8'));
  } catch {
    return undefined;
  }
}


test('a project made in the store is written to projects/ and comes back after a restart', async () => {
  let app = await openApp();
  let id;
  await app.closeAfter(async () => {
    id = await app.execute(`const store = window.__BREVANTILE_STORE__;
      store.getState().createProject('E2E Tower');
      return store.getState().currentProject.id;`);
    assert.match(id, /^[0-9a-f-]{36}$/);
    const written = await eventually(() => readStoredProject(projectsDir, id), `projects/${id}.json`);
    assert.equal(written.name, 'E2E Tower');
    const index = await eventually(() => readJson('index.json')?.find((e) => e.id === id), 'the index entry');
    assert.equal(index.name, 'E2E Tower');

    await app.execute(`window.__BREVANTILE_STORE__.getState().addMarkup({
      id: 'e2e-count', type: 'count', pageId: '', paths: [[{ x: 10, y: 20 }]], properties: { count: 1 } });`);
    const changed = await eventually(() => {
      const stored = readStoredProject(projectsDir, id);
      return stored?.markups?.default?.length === 1 && stored;
    }, 'the markup in the stored project');
    await eventually(() => readJson('index.json')?.find((e) => e.id === id)?.updatedAt === changed.updatedAt,
      'the index entry of the change');
    // The change went to a change file of its own; the base stayed as written.
    assert.equal(readJson(`${id}.json`)?.markups?.default, undefined);
    assert.equal(existsSync(path.join(projectsDir, `${id}.json.tmp`)), false);
  });

  app = await openApp();
  await app.closeAfter(async () => {
    const reopened = await app.executeAsync(`const done = arguments[arguments.length - 1];
      const store = window.__BREVANTILE_STORE__;
      store.getState().refreshProjects()
        .then(() => store.getState().loadProject(arguments[0]))
        .then(() => {
          const s = store.getState();
          done(JSON.stringify({ listed: s.projects.map((p) => p.id), project: s.currentProject }));
        }, (e) => done(JSON.stringify({ error: String(e) })));`, id);
    const { listed, project } = JSON.parse(reopened);
    assert.ok(listed.includes(id), `listed: ${listed}`);
    assert.equal(project.name, 'E2E Tower');
    assert.deepEqual(project.markups.default.map((m) => m.id), ['e2e-count']);
  });
});

const mainWindows = (sync) => windowsTitled('Brevantile', sync);

// Xvfb runs no window manager: the helper sends the close message one would.
function closeLikeWindowManager() {
  const [win] = mainWindows(true);
  execFileSync(path.join(path.dirname(binary), 'brevantile-wm-close'), [win], { timeout: 15000 });
}

test('a change made just before the window manager closes the window is written first', async () => {
  const app = await openApp();
  let id;
  try {
    id = await app.execute(`const store = window.__BREVANTILE_STORE__;
      store.getState().createProject('E2E Closing');
      return store.getState().currentProject.id;`);
    await eventually(() => readStoredProject(projectsDir, id), `projects/${id}.json`);
    await app.execute(`window.__BREVANTILE_STORE__.getState().addMarkup({
      id: 'e2e-last-second', type: 'count', pageId: '', paths: [[{ x: 5, y: 5 }]], properties: { count: 1 } });`);
    closeLikeWindowManager();
    const written = await eventually(
      () => readStoredProject(projectsDir, id)?.markups?.default?.some((m) => m.id === 'e2e-last-second'),
      'the last change in the project file',
      5000,
    );
    assert.ok(written);
    await eventually(() => mainWindows(false).length === 0, 'the window to close');
  } finally {
    // The program has closed itself; the session may already be gone.
    await app.end().catch(() => {});
  }
});
