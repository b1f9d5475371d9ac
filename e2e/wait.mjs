// Polling for a condition outside the window (a file, a process, a line of
// output), with a deadline that names what was awaited.

/** Resolves with the first truthy value of check(); throws after timeoutMs. */
export async function eventually(check, what, timeoutMs = 60000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
