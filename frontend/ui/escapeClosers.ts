// Dialogs that Escape closes, while they offer closing, the newest first. The
// window's one key dispatcher closes them, so no dialog listens for keys of
// its own and a key is never handled twice.
const closers: (() => void)[] = [];

/** Escape closes with `close` until the answered withdrawal is called. */
export function offerEscapeClose(close: () => void): () => void {
  closers.push(close);
  return () => {
    const i = closers.lastIndexOf(close);
    if (i >= 0) closers.splice(i, 1);
  };
}

/** Closes the newest dialog that offers it; answers whether there was one. */
export function closeNewestDialog(): boolean {
  const close = closers.at(-1);
  if (!close) return false;
  close();
  return true;
}
