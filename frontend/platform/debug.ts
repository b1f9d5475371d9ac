// Developer output, switched on by hand with localStorage "brevantile:debug" = "1".
const DEBUG_KEY = 'brevantile:debug';

export function debugEnabled(): boolean {
  try {
    return globalThis.localStorage?.getItem(DEBUG_KEY) === '1';
  } catch {
    return false;
  }
}

export function debugLog(...args: unknown[]): void {
  if (debugEnabled()) console.log(...args);
}

export function debugWarn(...args: unknown[]): void {
  if (debugEnabled()) console.warn(...args);
}
