// The command channel's round trip in the real window: 1,000 small calls one
// after another and all at once, and one answer of 20 MB, each beside the
// same work over the interface's own scheme in the same run (a fetch of the
// entry page; the 20 MB text parsed in the page), which bounds what any
// channel can do. Run by bench/run.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startApp, stopApp } from './app_ui.mjs';

const appData = path.join(process.env.XDG_DATA_HOME, 'com.brevantile.brevantile');
const ROUNDS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test('channel round trips', { timeout: 600000 }, async () => {
  let log = '';
  const session = await startApp((t) => { log += t; });
  const { app } = session;
  try {
    await app.cmd('POST', '/timeouts', { script: 600000 });
    mkdirSync(path.join(appData, 'bench'), { recursive: true });
    const big = path.join(appData, 'bench', 'answer.txt');
    writeFileSync(big, 'abcdefghij'.repeat(2 * 1024 * 1024));
    const figures = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const [file, rounds] = arguments;
      const ipc = window.__BREVANTILE_IPC__;
      const timed = async (fn) => { const t = performance.now(); await fn(); return performance.now() - t; };
      const runs = async (fn) => { const out = []; for (let i = 0; i < rounds; i++) out.push(await timed(fn)); return out; };
      const call = async () => { const e = await ipc.post('has_ocr_support', {}); if (!e.ok) throw new Error(e.error); };
      const page = async () => { const r = await fetch('/index.html'); await r.text(); };
      (async () => ({
        sequential: await runs(async () => { for (let i = 0; i < 1000; i++) await call(); }),
        sequentialScheme: await runs(async () => { for (let i = 0; i < 1000; i++) await page(); }),
        together: await runs(() => Promise.all(Array.from({ length: 1000 }, call))),
        togetherScheme: await runs(() => Promise.all(Array.from({ length: 1000 }, page))),
        large: await runs(async () => {
          const e = await ipc.post('plugin:fs|read_text_file', { path: file });
          if (!e.ok || e.value.length !== 20971520) throw new Error('the 20 MB answer: ' + (e.error ?? e.value.length));
        }),
        largeParse: await runs(async () => { JSON.parse(JSON.stringify({ ok: true, value: 'abcdefghij'.repeat(2097152) })); }),
      }))().then((v) => done(JSON.stringify(v)), (e) => done(JSON.stringify({ error: String(e) })));`, big, ROUNDS);
    const f = JSON.parse(figures);
    if (f.error) throw new Error(f.error);
    const line = (what, ms, ref, refWhat) =>
      console.log(`channel: ${what}: ${median(ms).toFixed(1)} ms (median of ${ROUNDS}); ${refWhat}: ${median(ref).toFixed(1)} ms; ratio ${(median(ms) / median(ref)).toFixed(2)}`);
    line('1,000 small calls one after another', f.sequential, f.sequentialScheme, '1,000 entry-page fetches');
    line('1,000 small calls at once', f.together, f.togetherScheme, '1,000 entry-page fetches at once');
    line('one 20 MB answer', f.large, f.largeParse, 'the same envelope made and parsed in the page');
  } finally {
    await stopApp(session, 'channel-bench-webdriver.log', log);
  }
});
