// What the suites do to the real window, written once: start the program,
// open a generated plan as a project, read the store, find and press
// elements, send keys and pointer moves, take pictures.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { descendants, Driver, Session } from './webdriver.mjs';
import { windowsTitled } from './x_windows.mjs';

export const KEY = { ENTER: '\uE007', ESCAPE: '\uE00C', CTRL: '\uE009', SHIFT: '\uE008', RIGHT: '\uE014', PAGE_DOWN: '\uE00F' };
export const QUARTER_INCH = { id: 'arch-1-4', name: '1/4" = 1\'0"', category: 'architectural', pixelsPerFoot: 54, displayUnit: 'ft' };
const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;

/**
 * The driver and a window of the program whose interface is up; `log`
 * collects the driver's output. A start that fails stops what it started.
 */
export async function startApp(log, options = {}) {
  const driver = await Driver.start(process.env, log);
  let app;
  try {
    app = await Session.create(driver, process.env.BREVANTILE_BINARY, ['--automation'], options);
    await app.waitFor('return document.readyState === "complete" && !!window.__BREVANTILE_STORE__ && !!window.__BREVANTILE_IPC__');
  } catch (e) {
    await stopApp({ driver, app }).catch(() => {});  // the cause is `e`
    throw e;
  }
  return { driver, app };
}

/** Closes the window and stops the driver and all it started, whatever state the session is in. */
export async function stopApp({ driver, app } = {}, logName, log) {
  try {
    await app?.end();
  } finally {
    await driver?.stop();
    if (logName) writeFileSync(path.join(artifacts, logName), log);
  }
}

/** Opens a PDF under a fixed document id as a new project, every page at one scale, and waits for its first page. */
export async function openPlanProject(app, { doc, file, pages, name = 'Plan', scale = QUARTER_INCH, page = 0, readyMs }) {
  assert.deepEqual(await app.invoke('open_file', { id: doc, path: file }), { ok: true, value: pages });
  await app.execute(
    `const s = window.__BREVANTILE_STORE__.getState();
     s.createProject(arguments[0], [{ id: arguments[1], name: 'plan.pdf', pageCount: arguments[2], url: '', fileSize: 0, path: arguments[3] }]);
     s.setShowWelcomeModal(false);
     for (let i = 0; i < arguments[2]; i++) s.setPageScale(arguments[1] + ':' + i, arguments[4]);
     s.setCurrentPageId(arguments[1] + ':' + arguments[5]);`,
    name, doc, pages, file, scale, page,
  );
  await canvasReady(app, readyMs);
}

export const canvasReady = (app, timeoutMs = 20000) =>
  app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0', timeoutMs);

/**
 * Sets the canvas's view so that world (0, 0) sits on a whole screen pixel
 * at `scale`; answers the mapping from world units to window pixels.
 */
export async function fixView(app, scale) {
  const origin = await app.execute(
    `const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
     const o = { x: Math.ceil(r.left), y: Math.ceil(r.top) };
     c.setView({ x: o.x - r.left, y: o.y - r.top, scale: arguments[0] }); c.cullVisibleMarkups(); return o;`,
    scale,
  );
  // even world coordinates land on whole pixels at the scales the suites use
  return (x, y) => ({ x: origin.x + x * scale, y: origin.y + y * scale });
}

/** Runs an action of the store in the window and answers what it resolved to; its error rejects. */
export async function storeAction(app, body, ...args) {
  const text = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const s = window.__BREVANTILE_STORE__.getState();
    Promise.resolve((${body})(s, ...Array.from(arguments).slice(0, -1))).then(
      (value) => done(JSON.stringify({ value: value ?? null })),
      (e) => done(JSON.stringify({ error: String(e) })));`, ...args);
  const answer = JSON.parse(text);
  if (answer.error) throw new Error(answer.error);
  return answer.value;
}

/** The helpers bound to one window. */
export function ui(app) {
  const element = async (xpath) => Object.values(await app.cmd('POST', '/element', { using: 'xpath', value: xpath }))[0];
  const keys = (...actions) => app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  return {
    state: (expression) => app.execute(`const s = window.__BREVANTILE_STORE__.getState(); return ${expression};`),
    element,
    clickOn: async (xpath) => app.cmd('POST', `/element/${await element(xpath)}/click`, {}),
    typeText: async (xpath, text) => app.cmd('POST', `/element/${await element(xpath)}/value`, { text }),
    keys,
    tap: (value) => keys({ type: 'keyDown', value }, { type: 'keyUp', value }),
    chord: (...values) => keys(...values.map((value) => ({ type: 'keyDown', value })), ...[...values].reverse().map((value) => ({ type: 'keyUp', value }))),
    mouse: (actions) => app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] }),
    /** A picture of what the window painted last, after letting it paint what the checks saw. */
    async shot(name) {
      await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
      writeFileSync(path.join(artifacts, name), Buffer.from(await app.screenshot(), 'base64'));
    },
  };
}

/**
 * A right-click at window pixel (x, y) as the X server delivers it: the
 * driver's own releases the wrong button, which leaves the web view's pointer
 * pressed for good.
 */
export function rightClickAt({ x, y }) {
  const wins = windowsTitled('Brevantile');
  assert.ok(wins.length > 0, 'the main window is on screen');
  const win = wins[wins.length - 1];
  execFileSync('xdotool', ['windowraise', win], { timeout: 15000 });
  execFileSync('xdotool', ['mousemove', '--window', win, String(Math.round(x)), String(Math.round(y)), 'click', '3'], { timeout: 15000 });
}

/** The process ids of the web processes below the driver. */
export function webProcesses(rootPid) {
  const name = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'latin1');
    } catch {
      return '';  // it ended meanwhile
    }
  };
  return descendants(rootPid).filter((pid) => name(pid).startsWith('WebKitWebProces'));
}

/**
 * Makes `pageId` current and answers, in milliseconds from then, the first
 * frame that showed anything of it (`first`) and the first that showed its
 * image made for the screen at fit, or its whole image (`sharp`, null when
 * none came in time), with that image's parts, its width in pixels and the
 * requests of the window meanwhile (address, when asked and when answered),
 * the loader's own steps, the animation frames that came and the longest
 * stretch the page's thread was held.
 */
export async function timePageOpen(app, pageId, timeoutMs = 180000) {
  await app.execute(`const c = window.__BREVANTILE_CANVAS__; const key = arguments[0]; const limit = arguments[1];
    if (!window.__asked) {
      window.__asked = []; const f = window.fetch;
      window.fetch = (u, i) => { const r = { url: String(u), at: performance.now(), answeredAt: null }; window.__asked.push(r);
        return f(u, i).then((a) => { r.answeredAt = performance.now(); return a; }); };
    }
    const asked = window.__asked.length; const t0 = performance.now(); let first = null; window.__opened = null;
    // how long the page's own thread was held at a stretch, and how many frames came, while the page opened
    let held = 0; let tick = t0; let frames = 0;
    const probe = setInterval(() => { const at = performance.now(); held = Math.max(held, at - tick - 10); tick = at; }, 10);
    const timeline = () => window.__asked.slice(asked).map((r) => ({ url: r.url, at: r.at - t0, answeredAt: r.answeredAt === null ? null : r.answeredAt - t0 }));
    window.__BREVANTILE_STORE__.getState().setCurrentPageId(key);
    (function frame() {
      const now = performance.now(); frames++;
      const page = c.pageLayer.getChildByLabel('page');
      const image = [c.pageImages.fullOf(key), c.pageImages.previewOf(key)].find((i) => i && page && page.children.length === i.parts.length && page.children[0].texture === i.parts[0].texture);
      if (first === null && page && page.children.length > 0) first = now - t0;
      const steps = () => (c.loader.progress?.page === key ? c.loader.progress.steps.map((p) => \`\${p.step} \${(p.at - t0).toFixed(0)}\`).join(', ') : '');
      const end = (result) => { clearInterval(probe); window.__opened = { ...result, heldMs: held, frames }; };
      if (image) end({ first, sharp: now - t0, parts: image.parts.length, width: image.parts[0].texture.width, asked: timeline(), steps: steps() });
      else if (now - t0 > limit) end({ first, sharp: null });
      else requestAnimationFrame(frame);
    })();`, pageId, timeoutMs);
  await app.waitFor('return window.__opened !== null', timeoutMs + 10000);
  return app.execute('return window.__opened');
}
