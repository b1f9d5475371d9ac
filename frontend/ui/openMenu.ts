// The context menu on screen, so that Escape can close it from the window's
// key handling.
let closeCurrent: (() => void) | null = null;

/** Records the menu now open; answers the function that forgets it again. */
export function holdOpenMenu(close: () => void): () => void {
  closeCurrent = close;
  return () => {
    if (closeCurrent === close) closeCurrent = null;
  };
}

export function closeOpenMenu(): boolean {
  const close = closeCurrent;
  if (!close) return false;
  closeCurrent = null;
  close();
  return true;
}
