// Polling for a condition outside the window (a file, a process, a line of
// output), with a deadline that names what was awaited.

/**
 * A wait that took over half its limit is printed for the run's report: its
 * limit is a hang guard, and a loaded machine must stay far below it.
 */
export function noteSlowWait(began, timeoutMs, what) {
  const took = Date.now() - began;
  if (took > timeoutMs / 2) console.log(`slow wait: ${took} ms of ${timeoutMs} ms for ${String(what).replace(/\s+/g, ' ').slice(0, 160)}`);
}

/** Resolves with the first truthy value of check(); throws after timeoutMs. */
export async function eventually(check, what, timeoutMs = 60000) {
  const began = Date.now();
  const until = began + timeoutMs;
  for (;;) {
    const value = check();
    if (value) {
      noteSlowWait(began, timeoutMs, what);
      return value;
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
