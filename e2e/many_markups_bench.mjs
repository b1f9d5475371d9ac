// The window with a project file of 100,000 count markups on one page, run by
// bench/run: the window's longest pause while the project opens and while its
// page is drawn, beside the goal of about a second, and the time until the
// page is drawn beside the core's own reading of the same file.
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { startApp, stopApp } from './app_ui.mjs';
import { openAndDraw, writeManyMarkupsProject } from './many_markups.mjs';
import { writePdf } from './pdf_fixtures.mjs';

const PAUSE_GOAL_MS = 1000;
const load = () => readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');
const say = (line) => console.log(`many markups: ${line} [load ${load()}]`);

test('100,000 markups on a page', { timeout: 900000 }, async () => {
  let log = '';
  const session = await startApp((t) => { log += t; });
  const { app } = session;
  try {
    const dir = mkdtempSync(path.join(os.tmpdir(), 'many-markups-bench-'));
    const plan = writePdf(path.join(dir, 'plan.pdf'), { pages: [{ width: 612, height: 792, content: 'BT /F1 24 Tf 72 700 Td (Sheet) Tj ET' }] });
    const file = await writeManyMarkupsProject(app, path.join(dir, 'many.bvx'), plan);
    const t = Date.now();
    const read = await app.invoke('load_project_bundle', { path: file });
    if (!read.ok) throw new Error(`the core did not read the file: ${read.error}`);
    const coreMs = Date.now() - t;
    const f = await openAndDraw(app, file, 600000);
    const pause = Math.max(f.openPause, f.drawPause);
    say(`the window's longest pause ${pause} ms (opening ${f.openPause} ms, drawing ${f.drawPause} ms); goal ${PAUSE_GOAL_MS} ms; ratio ${(pause / PAUSE_GOAL_MS).toFixed(2)}`);
    say(`the canvas's longest tasks: a redraw slice ${f.tasks.slice} ms, a frame ${f.tasks.frame} ms, a picture slice ${f.tasks.take} ms`);
    say(`opened and counted in ${f.openedMs} ms, drawn ${f.drawnMs} ms later; the core reads the same file in ${coreMs} ms; ratio ${((f.openedMs + f.drawnMs) / coreMs).toFixed(1)} to drawn`);
  } finally {
    await stopApp(session, 'many-markups-bench-webdriver.log', log);
  }
});
