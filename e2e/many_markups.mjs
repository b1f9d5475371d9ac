// A project file of 100,000 count markups on one page, opened in the real
// window while the page is asked a trivial question over and over: how long
// the window went without answering, opening and drawing. The store suite
// asserts that it never hangs; the benchmark prints the figures.

/** A wait for an answer longer than this is a hang, not slowness. */
export const HANG_MS = 8000;

export const MANY = 100000;

/** Writes the project as a bundle through the core; answers its path. */
export async function writeManyMarkupsProject(app, file, plan) {
  const markups = Array.from({ length: MANY }, (_, i) => ({
    id: `c${i}`, type: 'count', pageId: 'manydoc:0', paths: [[{ x: 20 + (i % 300) * 2, y: 20 + Math.floor(i / 300) * 2 }]],
    properties: { name: `Outlet ${i}`, count: 1 },
  }));
  const project = {
    id: 'many-markups', name: 'Many', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z',
    pdfs: [{ id: 'manydoc', name: 'plan.pdf', pageCount: 6, url: plan, fileSize: 0, path: plan }],
    markups: { 'manydoc:0': markups }, pageMetadata: {},
  };
  const saved = await app.invoke('save_project_bundle', { path: file, data: JSON.stringify({ version: '1.0', project }) });
  if (!saved.ok) throw new Error(`the project was not written: ${JSON.stringify(saved)}`);
  return file;
}

/**
 * Asks the page a trivial question until `done` answers true; answers the
 * longest wait for an answer, in ms. A script the page does not answer
 * within the driver's limit counts as a wait that long.
 */
export async function longestPause(app, done, timeoutMs) {
  let longest = 0;
  const until = Date.now() + timeoutMs;
  for (;;) {
    const asked = Date.now();
    let finished = false;
    try {
      finished = await app.execute(`return ${done}`);
    } catch (err) {
      throw new Error(`the page did not answer a script for ${Date.now() - asked} ms: ${err.message ?? err}`);
    } finally {
      longest = Math.max(longest, Date.now() - asked);
    }
    if (finished) return longest;
    if (Date.now() > until) throw new Error(`not done after ${timeoutMs} ms: ${done}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const COUNTED = `document.querySelector('.markup-count')?.textContent === '${MANY} Markups'`;
// every markup drawn, no redraw under way, and the picture of them taken whole
const DRAWN = `(() => { const c = window.__BREVANTILE_CANVAS__;
  return !!c && c.markupsRedrawn >= ${MANY} && !c.redrawPending && !!c.snapshot && c.snapshot.taken > 0 && c.snapshot.current; })()`;

/** Opens the file and waits for its page to be drawn; answers the times, the longest pauses and the canvas's longest tasks, in ms. */
export async function openAndDraw(app, file, timeoutMs = 300000) {
  // the driver's own limit on a script: beyond the hang bound, so that a hang is measured rather than cut short
  await app.cmd('POST', '/timeouts', { script: 4 * HANG_MS });
  let t = Date.now();
  // Not awaited in the page: opening may outlast a script's time limit.
  await app.execute(`void window.__BREVANTILE_STORE__.getState().openProjectByPath(arguments[0])`, file);
  const openPause = await longestPause(app, COUNTED, timeoutMs);
  const openedMs = Date.now() - t;
  t = Date.now();
  const drawPause = await longestPause(app, DRAWN, timeoutMs);
  const drawnMs = Date.now() - t;
  // the canvas's own longest tasks, to tell which work made the longest pause
  const tasks = await app.execute(`const c = window.__BREVANTILE_CANVAS__;
    return { slice: Math.round(c.longestTasks.slice), frame: Math.round(c.longestTasks.frame), take: Math.round(c.snapshot.longestTakeMs ?? 0) }`);
  return { openedMs, drawnMs, openPause, drawPause, tasks };
}
