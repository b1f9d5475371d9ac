// A reporter for the end of a run: each suite's time, the longest tests, and
// every wait that used more than half its limit (the suites print those).
import path from 'node:path';

const LONGEST = 15;
const SLOW_WAIT = /^slow wait: .*$/gm;

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

export default async function* testTimes(source) {
  const suites = new Map();
  const tests = [];
  const slowWaits = [];
  for await (const { type, data } of source) {
    if (type === 'test:stdout' || type === 'test:stderr') {
      for (const line of data.message.match(SLOW_WAIT) ?? []) slowWaits.push(`${path.basename(data.file ?? '?')}: ${line}`);
      continue;
    }
    if (data.file === undefined) continue;
    const ms = data.details?.duration_ms ?? 0;
    const file = path.basename(data.file);
    // A suite file as a whole is only reported complete, named by its path.
    if (type === 'test:complete' && data.nesting === 0 && data.name === data.file) suites.set(file, ms);
    if ((type !== 'test:pass' && type !== 'test:fail') || data.details?.type === 'suite') continue;
    tests.push({ file, name: data.name, ms, failed: type === 'test:fail' });
  }
  let out = '\nTimes\n';
  for (const [file, ms] of suites) out += `  ${seconds(ms).padStart(8)}  ${file}\n`;
  out += `Longest tests\n`;
  for (const t of [...tests].sort((a, b) => b.ms - a.ms).slice(0, LONGEST)) {
    out += `  ${seconds(t.ms).padStart(8)}  ${t.file}: ${t.name}${t.failed ? ' (failed)' : ''}\n`;
  }
  out += slowWaits.length === 0 ? 'No wait took over half its limit\n' : `Waits over half their limit\n  ${slowWaits.join('\n  ')}\n`;
  yield out;
}
