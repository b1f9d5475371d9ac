// Timers inside the window for what follows opening a page: every stretch
// the page's thread was held, the frames drawn and how long each took, the
// textures made, the answers read from the core (commands, events, page
// images) and how long each took to read, the images the page list loaded.
// Installed once per window; `take` answers what came since a moment and
// names what ran inside each held stretch.

/** Script that installs the probe; run it once in the window. */
export const INSTALL_PROBE = `
  if (window.__probe) return;
  const p = window.__probe = { held: [], frames: [], draws: [], textures: [], shows: [], reads: [], asked: [], images: [] };
  let tick = performance.now();
  setInterval(() => { const at = performance.now(); if (at - tick > 50) p.held.push({ at: tick, ms: at - tick }); tick = at; }, 5);
  // frames are counted only while an open is timed: a callback every frame makes the page draw every frame
  p.count = (on) => { p.counting = on; if (on) (function frame(now) { p.frames.push(now); if (p.counting) requestAnimationFrame(frame); })(performance.now()); };
  const c = window.__BREVANTILE_CANVAS__;
  const draw = c.drawFrame.bind(c);
  c.drawFrame = () => { const at = performance.now(); draw(); p.draws.push({ at, ms: performance.now() - at }); };
  // the GL calls that took long, by name: where a software driver spends a frame
  p.gl = [];
  for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype]) {
    for (const name of Object.getOwnPropertyNames(proto)) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (typeof d.value !== 'function' || name === 'constructor') continue;
      const call = d.value;
      proto[name] = function (...args) { const at = performance.now(); const r = call.apply(this, args); const took = performance.now() - at;
        if (took > 10) p.gl.push({ at, ms: took, name }); return r; };
    }
  }
  const show = c.pages.show.bind(c.pages);
  c.pages.show = (image) => { p.shows.push({ at: performance.now(), page: c.loader.currentPage, parts: image.parts.length, width: image.parts[0]?.texture.width ?? 0 }); show(image); };
  const texture = c.pages.texture.bind(c.pages);
  c.pages.texture = (frame, mip) => { const at = performance.now(); const t = texture(frame, mip);
    p.textures.push({ at, ms: performance.now() - at, w: frame.width, h: frame.height, mip }); return t; };
  const short = (u) => String(u).replace(/^[a-z-]+:\\/\\/localhost/, '');
  const f = window.fetch;
  window.fetch = (u, i) => { const r = { url: short(u), at: performance.now(), answeredAt: null }; p.asked.push(r);
    return f(u, i).then((a) => { r.answeredAt = performance.now(); return a; }); };
  for (const kind of ['json', 'text', 'arrayBuffer', 'blob']) {
    const read = Response.prototype[kind];
    Response.prototype[kind] = function () { const at = performance.now(); const url = short(this.url);
      return read.call(this).then((v) => { p.reads.push({ at, ms: performance.now() - at, kind, url,
        bytes: v?.byteLength ?? v?.length ?? v?.size ?? null }); return v; }); };
  }
  document.addEventListener('load', (e) => { if (e.target instanceof HTMLImageElement) p.images.push({ at: performance.now(), url: short(e.target.src) }); }, true);
`;

/** Script answering what the probe saw from `arguments[0]` (page clock, ms) on, relative to it. */
export const TAKE_PROBE = `
  const p = window.__probe; const t0 = arguments[0]; p.count(false);
  const since = (list) => list.filter((e) => (e.at ?? e) >= t0);
  const rel = (e) => ({ ...e, at: e.at - t0 });
  const held = since(p.held).map(rel);
  const inside = (h) => {
    const within = (e) => e.at >= h.at - 1 && e.at <= h.at + h.ms;
    const what = [];
    for (const d of since(p.draws).map(rel).filter(within)) what.push('frame ' + d.ms.toFixed(0));
    for (const g of since(p.gl).map(rel).filter(within)) what.push('gl ' + g.name + ' ' + g.ms.toFixed(0));
    for (const t of since(p.textures).map(rel).filter(within)) what.push('texture ' + t.w + 'x' + t.h + ' ' + t.ms.toFixed(0));
    for (const r of since(p.reads).map(rel).filter(within)) what.push(r.kind + ' ' + r.url.slice(0, 40) + ' ' + (r.bytes ?? '?') + 'B ' + r.ms.toFixed(0));
    for (const a of since(p.asked).map(rel).filter((e) => e.answeredAt !== null && e.answeredAt - t0 >= h.at - 1 && e.answeredAt - t0 <= h.at + h.ms)) what.push('answer ' + a.url.slice(0, 40));
    return what;
  };
  return {
    held: held.map((h) => ({ ...h, what: inside(h) })),
    frames: since(p.frames).length,
    draws: since(p.draws).map(rel),
    textures: since(p.textures).map(rel),
    reads: since(p.reads).map(rel),
    asked: since(p.asked).map((a) => ({ url: a.url, at: a.at - t0, answeredAt: a.answeredAt === null ? null : a.answeredAt - t0 })),
    images: since(p.images).map(rel),
    shows: since(p.shows).map(rel),
    frameTimes: since(p.frames).map((f) => f - t0),
    // the page load's steps, from the moment the open made the page current
    load: (() => { const g = window.__BREVANTILE_CANVAS__.loader.progress;
      return g ? { started: g.startedAt - t0, steps: g.steps.map((s) => ({ step: s.step, at: s.at - t0 })) } : null; })(),
  };
`;
