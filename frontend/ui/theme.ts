// The colour theme: stored under "theme", resolved to "light" or "dark" and
// applied as a class on the root element.
import { useSyncExternalStore } from 'react';

export type Theme = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

export const THEME_KEY = 'theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';
const NO_TRANSITIONS = '*,*::before,*::after{-webkit-transition:none!important;transition:none!important}';

export function parseTheme(value: string | null | undefined): Theme {
  return value === 'dark' || value === 'light' || value === 'system' ? value : 'light';
}

export function resolveTheme(theme: Theme, systemDark: boolean): ResolvedTheme {
  if (theme === 'system') return systemDark ? 'dark' : 'light';
  return theme;
}

/** What the "d" key switches to: the opposite of what is on screen. */
export function toggledTheme(theme: Theme, systemDark: boolean): Theme {
  return resolveTheme(theme, systemDark) === 'dark' ? 'light' : 'dark';
}

function readStoredTheme(): Theme {
  try {
    return parseTheme(globalThis.localStorage?.getItem(THEME_KEY));
  } catch {
    return 'light';
  }
}

function systemIsDark(): boolean {
  return globalThis.matchMedia?.(DARK_QUERY).matches ?? false;
}

type Listener = () => void;

let theme: Theme = readStoredTheme();
let snapshot = { theme, resolved: resolveTheme(theme, systemIsDark()) };
const listeners = new Set<Listener>();

function apply(): void {
  snapshot = { theme, resolved: resolveTheme(theme, systemIsDark()) };
  const root = globalThis.document?.documentElement;
  if (root) {
    const style = document.createElement('style');
    style.textContent = NO_TRANSITIONS;
    document.head.appendChild(style);
    root.classList.remove('light', 'dark');
    root.classList.add(snapshot.resolved);
    requestAnimationFrame(() => requestAnimationFrame(() => style.remove()));
  }
  for (const l of listeners) l();
}

export function setTheme(next: Theme): void {
  theme = next;
  try {
    globalThis.localStorage?.setItem(THEME_KEY, next);
  } catch (error) {
    console.error('Failed to store the theme', error);
  }
  apply();
}

/** Switches to the opposite of what is on screen and stores it. */
export function toggleTheme(): void {
  setTheme(toggledTheme(theme, systemIsDark()));
}

/** Applies the stored theme and follows the system and other windows; answers the clean-up. */
export function startTheme(): () => void {
  apply();
  const media = globalThis.matchMedia?.(DARK_QUERY);
  const onSystem = () => {
    if (theme === 'system') apply();
  };
  const onStorage = (event: StorageEvent) => {
    if (event.key !== THEME_KEY) return;
    theme = parseTheme(event.newValue);
    apply();
  };
  media?.addEventListener('change', onSystem);
  window.addEventListener('storage', onStorage);
  return () => {
    media?.removeEventListener('change', onSystem);
    window.removeEventListener('storage', onStorage);
  };
}

function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useTheme(): { theme: Theme; resolved: ResolvedTheme } {
  return useSyncExternalStore(subscribe, () => snapshot);
}
