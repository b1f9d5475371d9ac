// The page canvas in the real window: a generated plan sheet with markups of
// every kind, the dark theme, and a calibration made by two clicks and a
// typed length. Screenshots go to the artefacts folder.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { writePdf } from './pdf_fixtures.mjs';
import { startApp, stopApp } from './app_ui.mjs';

const artifacts = process.env.BREVANTILE_E2E_ARTIFACTS;
const DOC = 'e2e-display';
const PAGE = `${DOC}:0`;

let driverLog = '';
let driver;
let app;
let dir;

// A plan sheet: a thick outer wall, two rooms and a grid of columns.
function planContent(width, height) {
  const ops = [`0 0 0 RG 6 w 36 36 ${width - 72} ${height - 72} re S`, `2 w 36 ${height / 2} m ${width - 36} ${height / 2} l S`, '0.4 0.4 0.4 rg'];
  for (let x = 60; x < width - 50; x += 80) for (let y = height / 2 + 20; y < height - 50; y += 80) ops.push(`${x} ${y} 8 8 re f`);
  return ops.join('\n');
}

function writePlan(file) {
  writePdf(file, { pages: [{ width: 612, height: 792, content: planContent(612, 792) }, { width: 612, height: 792, content: planContent(612, 792) }] });
}

const state = (expression) => app.execute(`const s = window.__BREVANTILE_STORE__.getState(); return ${expression};`);
const scene = (expression) => app.execute(`const c = window.__BREVANTILE_CANVAS__; return (() => ${expression})();`);
const label = (key) => scene(`c.labels.get(${JSON.stringify(key)})?.visible ? c.labels.get(${JSON.stringify(key)}).text : null`);

async function shot(name) {
  writeFileSync(path.join(artifacts, name), Buffer.from(await app.screenshot(), 'base64'));
}

const pt = (x, y) => ({ x, y });
const rect = (x, y, w, h) => [pt(x, y), pt(x + w, y), pt(x + w, y + h), pt(x, y + h)];

function markups() {
  const base = { pageId: PAGE };
  return [
    { ...base, id: 'area-1', type: 'area', paths: [rect(150, 1250, 600, 400), rect(300, 1350, 200, 150)],
      properties: { name: 'Slab', color: '#22c55e', holeIndices: [1], value: 600 * 400 - 200 * 150, unit: 'ft²' } },
    ...['circle', 'square', 'triangle'].map((shape, i) => ({ ...base, id: `count-${shape}`, type: 'count',
      paths: [[pt(900 + i * 300, 1300), pt(900 + i * 300, 1550)]], properties: { name: `Count ${shape}`, color: '#3b82f6', shape, symbolSize: 20 } })),
    { ...base, id: 'line-1', type: 'linear', paths: [[pt(150, 300), pt(1500, 300), pt(1500, 1000)]],
      properties: { name: 'Wall', color: '#ef4444', lineType: 'dashed', showLengthLabel: true, value: 2050, unit: 'ft' } },
    { ...base, id: 'legend-1', type: 'legend', paths: [rect(1200, 1700, 450, 300)], properties: { title: 'Legend' } },
    { ...base, id: 'note-1', type: 'note', paths: [[pt(900, 700), pt(1100, 550)]], properties: { text: 'Check footing', color: '#a855f7' } },
  ];
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'brev-display-'));
  writePlan(path.join(dir, 'plan.pdf'));
  ({ driver, app } = await startApp((text) => { driverLog += text; }));
  assert.deepEqual(await app.invoke('open_file', { id: DOC, path: path.join(dir, 'plan.pdf') }), { ok: true, value: 2 });
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject('Display', [{ id: '${DOC}', name: 'plan.pdf', pageCount: 2, url: '', fileSize: 0, path: arguments[0] }]);
    s.setShowWelcomeModal(false);
    s.setCurrentPageId('${PAGE}');`, path.join(dir, 'plan.pdf'));
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return !!c && c.isAppReady && c.pageLayer.children.length > 0', 20000);
});

after(() => stopApp({ driver, app }, 'display-webdriver.log', driverLog));

test('the page shows as one image of about the device pixels of the fitted view, covering the whole page', async () => {
  const page = await scene(`{ const b = c.pageLayer.getLocalBounds(); const p = c.pageLayer.getChildByLabel('page');
    return { w: b.width, h: b.height, scale: c.viewState().scale, screen: { w: c.app.screen.width, h: c.app.screen.height }, renderer: c.app.renderer.name,
      images: p.children.map((k) => [k.texture.width, k.texture.height]), ratio: devicePixelRatio || 1 }; }`);
  console.log(`display: renderer ${page.renderer}`);
  assert.deepEqual([page.w, page.h], [1836, 2376]);
  const fit = 0.9 * Math.min(page.screen.w / 1836, page.screen.h / 2376);
  assert.ok(Math.abs(page.scale - fit) < 1e-9, `scale ${page.scale} is the fit ${fit}`);
  // the fitted page's device pixels, rounded up by at most a twentieth of a pixel a point
  const shown = 1836 * fit * page.ratio;
  assert.equal(page.images.length, 1);
  assert.ok(page.images[0][0] >= Math.floor(shown) && page.images[0][0] <= shown + 612 * 0.05 + 1, `image ${page.images[0]} for ${shown.toFixed(0)} device pixels across`);
});

test('markups of every kind are drawn with their labels in the page scale', async () => {
  await state(`s.setPageScale('${PAGE}', { id: 'arch-1-4', name: '1/4" = 1\\'0"', category: 'architectural', pixelsPerFoot: 54, displayUnit: 'ft' })`);
  for (const m of markups()) await app.execute('window.__BREVANTILE_STORE__.getState().addMarkup(arguments[0])', m);
  // the shell less its hole, as the legend and the table read it: 210,000 / 54², in square feet
  await app.waitFor(`return window.__BREVANTILE_CANVAS__.labels.get('area-1-0')?.text === 'A = 72.02 sq ft'`);
  const drawn = await scene(`['area-1', 'count-circle', 'count-square', 'count-triangle', 'line-1', 'legend-1', 'note-1'].map((id) => !!c.graphics.get(id)?.visible)`);
  assert.deepEqual(drawn, [true, true, true, true, true, true, true]);
  assert.equal(await label('line-1-len-0'), `L = 37' 11 9/16"`);
  assert.equal(await label('note-1-note-0'), 'Check footing');
  assert.equal(await label('legend-1-title'), 'Legend');
  assert.equal(await label('legend-1-names'), ['Slab', 'Count circle', 'Count square', 'Count triangle', 'Wall'].join('\n'));
  // the slab net of its hole, 210,000 / 54², and the wall's 2,050 / 54
  assert.equal(await label('legend-1-vals'), ['72.02 ft²', '2 Ct', '2 Ct', '2 Ct', '37.96 ft'].join('\n'));
  // a count marker's radius on screen is its symbol size, whatever the zoom
  const markerPx = await scene('{ const b = c.graphics.get("count-circle").getLocalBounds(); return b.width * c.viewState().scale; }');
  assert.ok(Math.abs(markerPx - 40) < 1, `a count marker ${markerPx.toFixed(1)} pixels wide on screen`);
  await shot('display-markups.png');
});

test('the dark theme inverts the page image but not the markups', async () => {
  await app.execute(`document.documentElement.classList.remove('light'); document.documentElement.classList.add('dark');`);
  await app.waitFor('return window.__BREVANTILE_CANVAS__.pageLayer.filters.length === 1');
  const filters = await scene('({ page: c.pageLayer.filters.length, markups: (c.markupLayer.filters ?? []).length, labels: (c.labelLayer.filters ?? []).length, note: c.labels.get("note-1-note-0").style.fill })');
  assert.deepEqual({ page: filters.page, markups: filters.markups, labels: filters.labels }, { page: 1, markups: 0, labels: 0 });
  // the area label turns white over the darkened page
  await app.waitFor('return /^#?f{3}(f{3})?$/i.test(String(window.__BREVANTILE_CANVAS__.labels.get("area-1-0").style.fill))');
  await shot('display-dark.png');
  await app.execute(`document.documentElement.classList.remove('dark'); document.documentElement.classList.add('light');`);
  await app.waitFor('return window.__BREVANTILE_CANVAS__.pageLayer.filters.length === 0');
});

test('calibration by two clicks and 10\' 6" updates the labels at once', async () => {
  await app.execute(`window.__BREVANTILE_CANVAS__.setView({ x: 0, y: 0, scale: 0.5 }); window.__BREVANTILE_CANVAS__.cullVisibleMarkups();`);
  await state('s.setIsCalibrating(true)');
  const origin = await scene('{ const r = c.app.canvas.getBoundingClientRect(); return { x: Math.round(r.left), y: Math.round(r.top) }; }');
  // 300 screen pixels at scale 0.5: 600 world units
  const click = (x, y) => [
    { type: 'pointerMove', duration: 0, x: origin.x + x, y: origin.y + y },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ];
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [...click(100, 100), ...click(400, 100)] }] });
  await app.waitFor('return !!document.getElementById("calibration-distance")');
  const input = await app.cmd('POST', '/element', { using: 'css selector', value: '#calibration-distance' });
  const id = Object.values(input)[0];
  await app.cmd('POST', `/element/${id}/value`, { text: `10' 6"` });
  await app.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Apply Calibration').click()`);
  await app.waitFor(`return window.__BREVANTILE_STORE__.getState().getPageScale('${PAGE}').id === 'custom'`);
  const ppf = await state(`s.getPageScale('${PAGE}').pixelsPerFoot`);
  assert.ok(Math.abs(ppf - 600 / 10.5) < 1e-6, `pixels per foot ${ppf}`);
  assert.equal(await state('s.isCalibrating'), false);
  // 600 x 400 world units less the hole's 30,000 at 57.142857 per foot
  const area = (210000 / (ppf * ppf)).toLocaleString('en-US', { maximumFractionDigits: 2 });
  assert.equal(await label('area-1-0'), `A = ${area} sq ft`);
  // the legend follows the new scale too
  assert.equal(await label('legend-1-vals'), [`${(210000 / (ppf * ppf)).toFixed(2)} ft²`, '2 Ct', '2 Ct', '2 Ct', `${(2050 / ppf).toFixed(2)} ft`].join('\n'));
  await shot('display-calibrated.png');
});

// Counts rendered frames until the condition holds, in the page, from right
// after `action` (run in the same script, so no round trip hides frames).
const framesUntil = (condition, action = '') => app.executeAsync(`const done = arguments[arguments.length - 1];
  const c = window.__BREVANTILE_CANVAS__; const s = window.__BREVANTILE_STORE__.getState();
  ${action};
  let frames = 0; const start = () => (${condition});
  (function step() { if (start()) return done(frames); frames++; if (frames > 600) return done(-1); requestAnimationFrame(step); })();`);

test('the search hits of a page leave the canvas with the page, before any search of the next one', async () => {
  await state(`(s.setSearchHighlights([{ ul: [300, 300], ur: [900, 300], lr: [900, 400], ll: [300, 400] }]), true)`);
  await app.waitFor('return window.__BREVANTILE_CANVAS__.searchHits.graphics !== null');
  const gone = await app.execute(`const c = window.__BREVANTILE_CANVAS__; window.__BREVANTILE_STORE__.getState().setCurrentPageId('${DOC}:1');
    return c.searchHits.graphics === null;`);
  assert.equal(gone, true, 'the hits went in the same task as the page');
  await state(`(s.clearSearchHighlights(), s.setCurrentPageId('${PAGE}'), true)`);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return c.pageLayer.children.length > 0 && c.loader.currentKey.includes("/0.png")');
});

test('a prefetched neighbour shows within a few frames of the switch', async () => {
  // page 1 was asked for when page 0 loaded; give the core a moment to render it
  await new Promise((r) => setTimeout(r, 1500));
  const frames = await framesUntil('c.pageLayer.children.length > 0 && c.loader.currentKey?.includes("/1.png")', `s.setCurrentPageId('${DOC}:1')`);
  console.log(`display: prefetched page shown ${frames} frames after the switch`);
  assert.ok(frames >= 0 && frames <= 2, `the page was on screen ${frames} frames after the switch (-1: not within 600)`);
  await app.execute(`window.__BREVANTILE_STORE__.getState().setCurrentPageId('${PAGE}')`);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; return c.pageLayer.children.length > 0 && c.loader.currentKey.includes("/0.png")');
});

// Frames the page renders in 3 s while step(frames, now) runs before each of them.
const framesIn3s = (step) => app.executeAsync(`const done = arguments[arguments.length - 1];
  const c = window.__BREVANTILE_CANVAS__; const step = ${step};
  const before = c.markupsRedrawn; let frames = 0; const t0 = performance.now();
  (function frame(now) {
    if (now - t0 >= 3000) return done({ frames, fps: frames / ((now - t0) / 1000), redrawn: c.markupsRedrawn - before });
    frames++; step(c, frames, now - t0);
    requestAnimationFrame(frame);
  })(t0);`);

// The same window's ceiling: a bare WebGL canvas of the page canvas's size that only clears, while the scene, asked for nothing, draws nothing.
const bareCanvasFps = () => app.executeAsync(`const done = arguments[arguments.length - 1];
    const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
    const cv = document.createElement('canvas'); cv.width = r.width; cv.height = r.height;
    cv.style.cssText = 'position:fixed;z-index:9999;left:' + r.left + 'px;top:' + r.top + 'px;width:' + r.width + 'px;height:' + r.height + 'px';
    document.body.appendChild(cv); const gl = cv.getContext('webgl2', { antialias: true });
    let frames = 0; const t0 = performance.now();
    (function frame(now) {
      if (now - t0 >= 3000) { cv.remove(); return done(frames / ((now - t0) / 1000)); }
      frames++; gl.clearColor(frames % 2, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); requestAnimationFrame(frame);
    })(t0);`);

test('panning a page with 5,000 markups redraws none of them (frame rate printed)', async () => {
  const many = [];
  for (let i = 0; i < 5000; i++) {
    const x = 60 + (i % 100) * 17;
    const y = 60 + Math.floor(i / 100) * 45;
    many.push({ id: `m${i}`, type: i % 2 ? 'linear' : 'area', pageId: PAGE,
      paths: [i % 2 ? [pt(x, y), pt(x + 12, y + 30)] : rect(x, y, 12, 30)], properties: { color: i % 3 ? '#ef4444' : '#22c55e', lineType: i % 5 ? 'solid' : 'dashed' } });
  }
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.commitProjectChange(null, (p) => ({ ...p, markups: { ...p.markups, '${PAGE}': arguments[0] } }));`, many);
  await app.waitFor('return window.__BREVANTILE_CANVAS__.graphics.size === 5000', 60000);
  // the first frames upload the labels' textures; the pan is measured after them
  await framesUntil('frames >= 10');
  const pan = await framesIn3s(`(c, frames) => { const v = c.viewState(); c.setView({ ...v, x: v.x + (frames % 120 < 60 ? 4 : -4) }); c.scheduleCullVisibleMarkups(); }`);
  console.log(`display: 3 s pan with 5000 markups: ${pan.frames} frames, ${pan.fps.toFixed(1)} fps`);
  assert.equal(pan.redrawn, 0);
  const bare = await bareCanvasFps();
  console.log(`display: reference in the same window: a bare WebGL canvas that only clears: ${bare.toFixed(1)} fps; pan/bare ${(pan.fps / bare).toFixed(2)} (target 0.8 or better)`);
  await shot('display-5000.png');
});

test('a wheel zoom over 5,000 markups redraws them once the wheel rests (frame rate printed)', async () => {
  const before = await scene('c.viewState().scale');
  // A notch every 100 ms at the centre, 15 in and then 14 out, sent from a timer
  // as a wheel's events arrive between frames; the frames are counted meanwhile.
  const zoom = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const c = window.__BREVANTILE_CANVAS__; const r = c.app.canvas.getBoundingClientRect();
    const before = c.markupsRedrawn; let notches = 0; let redrawnAtLastNotch = 0; let lastNotchAt = 0;
    c.longestTasks = { slice: 0, frame: 0 }; c.snapshot.longestTakeMs = 0;
    const timer = setInterval(() => {
      notches++;
      c.handleWheel({ deltaY: notches <= 15 ? -100 : 100, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, currentTarget: c.app.canvas, preventDefault() {} });
      redrawnAtLastNotch = c.markupsRedrawn; lastNotchAt = performance.now();
      if (notches === 29) clearInterval(timer);
    }, 100);
    let frames = 0; const t0 = performance.now();
    (function frame(now) {
      if (notches < 29) { frames++; return requestAnimationFrame(frame); }
      const seconds = (now - t0) / 1000;
      const duringZoom = c.markupsRedrawn - before;
      // the longest wait between two frames stands for the longest task on the page's thread
      let previous = performance.now(); let longestGap = 0; let viewMs = null;
      (function rest(at) {
        longestGap = Math.max(longestGap, at - previous); previous = at;
        if (viewMs === null && c.zoomRedraw === null && c.sliced !== null && c.sliced.viewDone) viewMs = at - lastNotchAt;
        if (c.zoomRedraw !== null || c.redrawPending) return requestAnimationFrame(rest);
        requestAnimationFrame(() => done({ frames, fps: frames / seconds, duringZoom, restMs: performance.now() - lastNotchAt, viewMs, longestGap, tasks: c.longestTasks, take: c.snapshot.longestTakeMs,
          atRest: c.markupsRedrawn - redrawnAtLastNotch, drawnAt: c.last.scale, scale: c.viewState().scale }));
      })(previous);
    })(t0);`);
  console.log(`display: 2.9 s wheel zoom with 5000 markups: ${zoom.frames} frames, ${zoom.fps.toFixed(1)} fps, ${zoom.duringZoom} markups redrawn meanwhile`);
  console.log(`display: the markups redrawn at the resting zoom ${zoom.restMs.toFixed(0)} ms after the last notch (target within 1000 ms; those on screen by ${zoom.viewMs === null ? 'the same frame' : zoom.viewMs.toFixed(0) + ' ms'}); longest wait between frames meanwhile ${zoom.longestGap.toFixed(0)} ms`);
  console.log(`display: longest tasks of the canvas during the zoom and its redraw: a redraw slice ${zoom.tasks.slice.toFixed(0)} ms, a frame ${zoom.tasks.frame.toFixed(0)} ms, of which the picture of the markups ${zoom.take.toFixed(0)} ms (target: no task over 50 ms)`);
  await shot('display-zoom-rested.png');
  assert.equal(zoom.atRest, 5000);
  assert.ok(Math.abs(zoom.scale - before * 1.2) < 1e-9 * before, `one notch in from ${before}, got ${zoom.scale}`);
  assert.equal(zoom.drawnAt, zoom.scale);
});

test('zoomed in, a pan far across the page builds the dashes of the markups it reaches a slice at a time, and redraws nothing else', async () => {
  // m5 is a dashed line from (145, 60) to (157, 90); every fifth markup is dashed
  const m5Drawn = () => scene('{ const b = c.graphics.get("m5").bounds; return b.minX < 146 && b.maxX > 156 && b.minY < 61 && b.maxY > 89; }');
  await app.execute('const c = window.__BREVANTILE_CANVAS__; c.setView({ x: -1500 * 4, y: -2000 * 4, scale: 4 }); c.cullVisibleMarkups();');
  // the new scale's redraw runs a slice per frame
  await app.waitFor('return !window.__BREVANTILE_CANVAS__.redrawPending', 30000);
  assert.equal(await m5Drawn(), false, 'far from the screen, its dashes are not built');
  await scene('(c.__redrawnBefore = c.markupsRedrawn, c.longestTasks = { slice: 0, frame: 0 }, c.setView({ x: -100 * 4, y: -40 * 4, scale: 4 }), c.cullVisibleMarkups(), true)');
  await app.waitFor('return !window.__BREVANTILE_CANVAS__.redrawPending', 30000);
  const { redrawn, slice } = await scene('({ redrawn: c.markupsRedrawn - c.__redrawnBefore, slice: c.longestTasks.slice })');
  assert.equal(await m5Drawn(), true, 'on the screen, its dashes span the line');
  assert.equal(redrawn, 1000);
  console.log(`display: the dashes of the panned-to area redrawn in slices, the longest ${slice.toFixed(0)} ms`);
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
});

test('over 5,000 markups the pointer shows the hand over a markup and only there (pointer move time printed)', async () => {
  const origin = await scene('{ const r = c.app.canvas.getBoundingClientRect(); return { x: Math.round(r.left), y: Math.round(r.top) }; }');
  const cursorAt = async (x, y) => {
    await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, x: origin.x + x, y: origin.y + y }] }] });
    return scene('c.app.canvas.style.cursor');
  };
  try {
    // m0 is a box from (60, 60) to (72, 90); at zoom 4 from (-160, -160) it lies 80 to 128 px across the canvas
    await app.execute('const c = window.__BREVANTILE_CANVAS__; c.setView({ x: -160, y: -160, scale: 4 }); c.cullVisibleMarkups();');
    // hits are found where the last frame drew things, and frames are drawn only when asked
    await app.waitFor('return !window.__BREVANTILE_CANVAS__.redrawPending', 30000);
    await framesUntil('frames >= 2');
    assert.equal(await cursorAt(104, 140), 'pointer', 'inside m0');
    assert.equal(await scene('c.app.renderer.events.rootBoundary.hitTest(104, 140) === c.graphics.get("m0")'), true, 'a press inside m0 finds it');
    // 2.5 units right of m0, 13 left of the line m1
    assert.notEqual(await cursorAt(138, 192), 'pointer', 'between markups');
    // after a pan, m0 lies where the gap was; the pointer moves there by one pixel
    await app.execute('window.__BREVANTILE_CANVAS__.setView({ x: -160 + 34, y: -160 + 52, scale: 4 })');
    // hits are found where the last frame drew things
    await framesUntil('frames >= 2');
    assert.equal(await cursorAt(139, 193), 'pointer', 'inside m0 after the pan');
    // what one pointer move costs the page, hit test included (the first after a change also builds the index)
    const ms = await scene(`{ const r = c.app.canvas.getBoundingClientRect();
      const move = (i) => c.app.canvas.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: r.left + 100 + i * 7, clientY: r.top + 150, pointerType: 'mouse', pointerId: 1 }));
      move(0); const t0 = performance.now(); for (let i = 1; i <= 50; i++) move(i); return (performance.now() - t0) / 50; }`);
    console.log(`display: one pointer move over 5000 markups: ${ms.toFixed(3)} ms`);
  } finally {
    await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
  }
});

// Frames rendered while `running` holds, during a real pointer drag: pressed
// at `start`, moved back and forth by 12 by 6 px 150 times, 20 ms apart.
async function pointerDragFrames(running, start) {
  const moves = [];
  for (let i = 1; i <= 150; i++) moves.push({ type: 'pointerMove', duration: 20, x: start.x + (i % 2 ? 12 : 0), y: start.y + (i % 4 < 2 ? 6 : 0) });
  await app.execute(`const c = window.__BREVANTILE_CANVAS__; const w = window.__dragFrames = { frames: 0, first: 0, last: 0, redrawn: 0, taken: 0, done: false };
    let redrawnAt = 0; let takenAt = 0;
    (function frame(now) {
      if (${running}) {
        if (w.frames === 0) { w.first = now; redrawnAt = c.markupsRedrawn; takenAt = c.snapshot.taken; }
        w.frames++; w.last = now; w.redrawn = c.markupsRedrawn - redrawnAt; w.taken = c.snapshot.taken - takenAt;
      } else if (w.frames > 0) { w.done = true; return; }
      requestAnimationFrame(frame);
    })(performance.now());`);
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', duration: 0, x: start.x, y: start.y }, { type: 'pointerDown', button: 0 }, ...moves,
    { type: 'pointerMove', duration: 20, x: start.x + 12, y: start.y + 6 }, { type: 'pointerUp', button: 0 },
  ] }] });
  assert.ok((await app.execute('return window.__dragFrames.frames')) > 0, 'the press started the gesture');
  await app.waitFor('return window.__dragFrames.done');
  const drag = await app.execute('return window.__dragFrames');
  return { ...drag, seconds: (drag.last - drag.first) / 1000, fps: (drag.frames - 1) / ((drag.last - drag.first) / 1000) };
}

test('dragging a selected markup over 5,000 markups with the pointer keeps the pan rate (frame rate printed)', async () => {
  // the view the pan is measured at, with one large area among the 5,000 to press inside, far from its vertices
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
  const big = { id: 'big', type: 'area', pageId: PAGE, paths: [rect(300, 300, 600, 400)], properties: { color: '#3b82f6', value: 240000 } };
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState(); s.addMarkup(arguments[0]); s.setActiveTool('select'); s.setSelectedMarkupIds(['big']);`, big);
  await app.waitFor('return window.__BREVANTILE_CANVAS__.graphics.size === 5001', 60000);
  // the fit's new scale is drawn a slice at a time: the drag is measured after it
  await app.waitFor('return !window.__BREVANTILE_CANVAS__.redrawPending', 30000);
  await framesUntil('frames >= 10');
  const origin = await scene('{ const r = c.app.canvas.getBoundingClientRect(); return { x: r.left, y: r.top }; }');
  const view = await scene('c.viewState()');
  const start = { x: Math.round(origin.x + view.x + 600 * view.scale), y: Math.round(origin.y + view.y + 500 * view.scale) };
  const drag = await pointerDragFrames("c.tools.activeTool?.stateId === 'movingSelection'", start);
  console.log(`display: ${drag.seconds.toFixed(1)} s move drag over 5000 markups: ${drag.frames} frames, ${drag.fps.toFixed(1)} fps, ${drag.redrawn} markups redrawn and ${drag.taken} pictures taken meanwhile`);
  // the area lands 12 by 6 px further, in world units, as one undo step
  const moved = await state(`s.currentProject.markups['${PAGE}'].find((m) => m.id === 'big').paths[0][0]`);
  assert.ok(Math.abs(moved.x - (300 + 12 / view.scale)) < 1.5 / view.scale && Math.abs(moved.y - (300 + 6 / view.scale)) < 1.5 / view.scale, JSON.stringify(moved));
  assert.ok(drag.redrawn <= 1, `${drag.redrawn} markups redrawn during the drag`);
  await shot('display-drag-5000.png');
  await state('(s.undo(), true)');
  assert.deepEqual(await state(`s.currentProject.markups['${PAGE}'].find((m) => m.id === 'big').paths[0][0]`), pt(300, 300));
  // The same drag with its moves made in the page, one per frame the way the pan is measured: what the
  // drag itself costs, without the driver's input delivery (which alone takes about half the frames here).
  await state(`(s.setSelectedMarkupIds(['big']), true)`);
  await app.execute(`const c = window.__BREVANTILE_CANVAS__;
    c.app.canvas.dispatchEvent(new PointerEvent('pointerdown', { clientX: ${start.x}, clientY: ${start.y}, button: 0, buttons: 1, bubbles: true }));`);
  const scripted = await framesIn3s(`(c, frames) => window.dispatchEvent(new PointerEvent('pointermove',
    { clientX: ${start.x} + (frames % 2 ? 12 : 0), clientY: ${start.y} + (frames % 4 < 2 ? 6 : 0), buttons: 1, bubbles: true }))`);
  assert.equal(await scene("c.tools.activeTool?.stateId"), 'movingSelection');
  assert.equal(scripted.redrawn, 0, 'nothing redrawn while the selection is dragged');
  await app.execute(`window.dispatchEvent(new PointerEvent('pointerup', { clientX: ${start.x}, clientY: ${start.y}, button: 0, buttons: 0, bubbles: true }));`);
  await state('(s.undo(), true)');
  const bare = await bareCanvasFps();
  console.log(`display: the same drag moved in the page once per frame: ${scripted.fps.toFixed(1)} fps, ${scripted.redrawn} markups redrawn`);
  console.log(`display: a bare WebGL canvas that only clears: ${bare.toFixed(1)} fps; driven drag/bare ${(drag.fps / bare).toFixed(2)}, drag/bare ${(scripted.fps / bare).toFixed(2)}`);
  await state(`(s.deleteMarkup('big'), true)`);
  await app.waitFor('return window.__BREVANTILE_CANVAS__.graphics.size === 5000', 60000);
});

test('a lost drawing context is followed by a fresh canvas with the page fetched again and every markup drawn', async () => {
  // the page's bytes are let go once uploaded
  await app.execute('window.__BREVANTILE_CANVAS__.fitToScreen()');
  const width = await scene(`c.pageLayer.getChildByLabel('page').children[0].texture.width`);
  const sharpPage = `const p = window.__BREVANTILE_CANVAS__.pageLayer.getChildByLabel('page'); return !!p && p.children.length === 1 && p.children[0].texture.width === ${width}`;
  await app.waitFor(sharpPage);
  assert.deepEqual(await scene('c.pageLayer.getChildByLabel("page").children.map((s) => s.texture.source.resource === null)'), [true]);
  const oldCanvas = await scene('(c.__oldCanvas = c.app.canvas, true)');
  assert.equal(oldCanvas, true);
  await app.execute('window.__BREVANTILE_CANVAS__.app.renderer.gl.getExtension("WEBGL_lose_context").loseContext()');
  await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; return c.isAppReady && c.app.canvas !== c.__oldCanvas
    && c.graphics.size === 5000 && c.labels.size === 2500`, 60000);
  await app.waitFor(sharpPage, 60000);
  assert.deepEqual(await scene('c.pageLayer.getChildByLabel("page").children.map((s) => [s.texture.width, s.texture.source.resource === null])'), [[width, true]]);
  assert.equal(await scene('c.host.querySelectorAll("canvas:not(.pointer-overlay)").length'), 1);
  await shot('display-context-restored.png');
});

/** Waits until the tiles in view have come, and answers the sharp layers over the page with their tiles' rectangles in world units. */
async function sharpLayers() {
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; const p = c.highRes.progress; return !c.highRes.viewPending && !!p && p.askedAt > c.__movedAt && p.sharpAt !== null', 60000);
  await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(done));');
  return scene(`c.pageLayer.children.filter((k) => k.label === 'sharp').map((layer) => ({ scale: layer.scale.x,
    tiles: layer.children.map((t) => [t.x * layer.scale.x, t.y * layer.scale.y, t.texture.width * layer.scale.x, t.texture.height * layer.scale.y]) }))`);
}

/** Tiles meet edge to edge: every tile's right and bottom edge is another tile's left and top edge, or the edge of the whole. */
function assertSeamless(tiles, what) {
  const near = (a, b) => Math.abs(a - b) < 1e-6;
  const right = Math.max(...tiles.map(([x, , w]) => x + w));
  const bottom = Math.max(...tiles.map(([, y, , h]) => y + h));
  for (const [x, y, w, h] of tiles) {
    if (!near(x + w, right)) assert.ok(tiles.some(([x2, y2]) => near(x2, x + w) && near(y2, y)), `${what}: a tile meets the right edge of (${x}, ${y})`);
    if (!near(y + h, bottom)) assert.ok(tiles.some(([x2, y2]) => near(x2, x) && near(y2, y + h)), `${what}: a tile meets the bottom edge of (${x}, ${y})`);
  }
}

test('a 36 x 48 in sheet: one image at fit and never a zoom-3 request; at 400 % and after a pan, tiles of the level of the view edge to edge', async () => {
  const file = path.join(dir, 'sheet.pdf');
  writePdf(file, { pages: [{ width: 2592, height: 3456, content: planContent(2592, 3456) }] });
  assert.deepEqual(await app.invoke('open_file', { id: 'e2e-sheet', path: file }), { ok: true, value: 1 });
  // every address the page asks for
  await app.execute(`window.__asked = []; if (!window.__fetchSeen) { const f = window.fetch; window.fetch = (u, i) => { window.__asked.push(String(u)); return f(u, i); }; window.__fetchSeen = true; }`);
  await app.execute(`const s = window.__BREVANTILE_STORE__.getState();
    s.createProject('Sheet', [{ id: 'e2e-sheet', name: 'sheet.pdf', pageCount: 1, url: '', fileSize: 0, path: arguments[0] }]);
    s.setShowWelcomeModal(false); s.setCurrentPageId('e2e-sheet:0');`, file);
  await app.waitFor('const c = window.__BREVANTILE_CANVAS__; const p = c.pageLayer.getChildByLabel("page"); const at = c.pageImages.previewOf("e2e-sheet:0"); return !!at && p?.children.length === 1 && p.children[0].texture === at.parts[0].texture', 60000);
  await shot('display-sheet-fit.png');
  const fit = await scene('({ scale: c.viewState().scale, image: c.pageLayer.getChildByLabel("page").children[0].texture.width })');
  assert.ok(fit.image < 2592 * 3 / 4, `the image at fit is ${fit.image} pixels across, not the sheet's 7776 at zoom 3`);
  // 400 %: four screen pixels a point, about the middle of the sheet
  const s400 = 4 / 3;
  await app.execute(`const c = window.__BREVANTILE_CANVAS__; c.__movedAt = performance.now(); c.setView({ x: c.app.screen.width / 2 - 1296 * 3 * ${s400}, y: c.app.screen.height / 2 - 1728 * 3 * ${s400}, scale: ${s400} }); c.scheduleCullVisibleMarkups();`);
  const zoomed = await sharpLayers();
  await shot('display-sheet-400.png');
  assert.equal(zoomed.length, 1);
  assert.equal(zoomed[0].scale, 3 / 4, 'the level of four pixels a point, drawn at one world unit in three quarters of a pixel');
  assertSeamless(zoomed[0].tiles, 'at 400 %');
  // a pan of a third of the screen to the left and down
  await app.execute(`const c = window.__BREVANTILE_CANVAS__; c.__movedAt = performance.now(); const v = c.viewState(); c.setView({ ...v, x: v.x - c.app.screen.width / 3, y: v.y - c.app.screen.height / 3 }); c.scheduleCullVisibleMarkups();`);
  const panned = await sharpLayers();
  await shot('display-sheet-400-panned.png');
  assertSeamless(panned[0].tiles, 'after the pan');
  const asked = await app.execute('return window.__asked');
  assert.deepEqual(asked.filter((u) => u.includes('zoom=3&') || u.endsWith('zoom=3')), [], 'nothing asked for at zoom 3');
  assert.ok(asked.some((u) => u.includes('/rgba/tile/e2e-sheet/0.png?zoom=4&')), 'the tiles of the level of 4 were asked for');
});

test('zoomed in, a sharp tile of the visible part lies over the page once the view is still', async () => {
  for (const scale of [4, 20]) {
    await app.execute(`window.__BREVANTILE_CANVAS__.setView({ x: -3000, y: -3000, scale: ${scale} })`);
    // the level: device pixels a point rounded up to a power of two, at most 64
    await app.waitFor(`const c = window.__BREVANTILE_CANVAS__; const over = c.pageLayer.children.filter((s) => s.label !== 'page');
      return over.length === 1 && over[0] === c.pageLayer.children[c.pageLayer.children.length - 1] && Math.abs(over[0].scale.x - 3 / Math.min(64, 2 ** Math.ceil(Math.log2(${scale} * 3 * (devicePixelRatio || 1)) - 1e-9))) < 1e-9`, 20000);
    await shot(`display-sharp-zoom-${scale}.png`);
  }
  // any movement drops it at once; once the view is still again the kept tile
  // comes back, which a loaded machine's polls from outside can miss, so the
  // drop is watched from inside the page
  const dropped = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const c = window.__BREVANTILE_CANVAS__;
    const over = () => c.pageLayer.children.filter((s) => s.label !== 'page').length;
    const v = c.viewState();
    c.setView({ ...v, x: v.x + 50 });
    const since = performance.now();
    const look = () => (over() === 0 ? done(true) : performance.now() - since > 10000 ? done(false) : setTimeout(look, 0));
    look();`);
  assert.equal(dropped, true, 'the sharp tile goes when the view moves');
});

const keys = (...actions) => app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
const tap = (value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }];
const rootIsDark = () => app.execute('return document.documentElement.classList.contains("dark")');

test('keys reach the window through its one listener: D switches the theme, held W pans, a field keeps its keys', async () => {
  await app.execute(`window.__BREVANTILE_CANVAS__.setView({ x: 0, y: 0, scale: 1 })`);
  const dark = await rootIsDark();
  await keys(...tap('d'));
  await app.waitFor(`return document.documentElement.classList.contains("dark") === ${!dark}`);
  assert.equal(await app.execute('return localStorage.getItem("theme")'), dark ? 'light' : 'dark');
  await keys(...tap('d'));
  await app.waitFor(`return document.documentElement.classList.contains("dark") === ${dark}`);

  // typed into a field, the same key is only text
  await app.execute(`const field = document.createElement('input'); field.id = 'e2e-field'; document.body.appendChild(field); field.focus();`);
  const field = await app.cmd('POST', '/element', { using: 'css selector', value: '#e2e-field' });
  await app.cmd('POST', `/element/${Object.values(field)[0]}/value`, { text: 'dw' });
  assert.equal(await app.execute('return document.getElementById("e2e-field").value'), 'dw');
  assert.equal(await rootIsDark(), dark);
  assert.equal(await scene('c.viewState().y'), 0);
  await app.execute(`const field = document.getElementById('e2e-field'); field.blur(); field.remove();`);

  await keys({ type: 'keyDown', value: 'w' });
  await app.waitFor('return window.__BREVANTILE_CANVAS__.viewState().y >= 30');
  await keys({ type: 'keyUp', value: 'w' });
  await app.cmd('DELETE', '/actions');
  const stopped = await scene('c.viewState().y');
  const later = await app.executeAsync(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done(window.__BREVANTILE_CANVAS__.viewState().y))));`);
  assert.equal(later, stopped, 'the view stops when W is let go');
});

test('the bottom panel holds the scale selector and collapses through the store', async () => {
  const header = await app.execute(`return [...document.querySelector('#bottom-panel .bottom-header').children].map((e) => e.id || e.className || e.textContent)`);
  assert.deepEqual(header, ['markup-count', 'scale-selector-slot', 'active-tool', 'menu-anchor', 'icon-button']);
  assert.equal(await app.execute('return !!document.querySelector(".bottom-header .scale-selector-slot #scale-selector")'), true);
  await shot('display-titlebar-icons.png');
  await app.execute('document.querySelector("#bottom-panel button[title=\'Collapse Panel\']").click()');
  await app.waitFor('return getComputedStyle(document.getElementById("bottom-panel")).height === "44px"');
  assert.equal(await state('s.bottomPanelOpen'), false);
  assert.equal(await app.execute('return !!document.getElementById("markup-table")'), false);
  await app.execute('document.querySelector("#bottom-panel button[aria-label=\'Expand Panel\']").click()');
  await app.waitFor('return getComputedStyle(document.getElementById("bottom-panel")).height === "250px"');
  assert.equal(await state('s.bottomPanelOpen'), true);
});
