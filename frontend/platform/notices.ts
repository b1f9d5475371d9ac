// Notices (toasts): short messages to the user, one list for the window.
export type NoticeKind = 'success' | 'info' | 'warning' | 'error' | 'loading';

export interface NoticeOptions {
  description?: string;
  /** Milliseconds; Infinity keeps the notice until it is replaced or dismissed. */
  duration?: number;
  /** A notice with the id of a visible one replaces it in place. */
  id?: string;
  action?: { label: string; onClick: () => void };
}

export interface Notice extends NoticeOptions {
  id: string;
  kind: NoticeKind;
  title: string;
}

const DEFAULT_DURATION_MS = 4000;

type Listener = (notices: readonly Notice[]) => void;

let notices: readonly Notice[] = [];
const listeners = new Set<Listener>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();
let nextId = 1;

function publish(next: readonly Notice[]): void {
  notices = next;
  for (const l of listeners) l(notices);
}

export function currentNotices(): readonly Notice[] {
  return notices;
}

export function subscribeNotices(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function dismissNotice(id: string): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  if (notices.some((n) => n.id === id)) publish(notices.filter((n) => n.id !== id));
}

function show(kind: NoticeKind, title: string, options: NoticeOptions = {}): string {
  const id = options.id ?? `notice-${nextId++}`;
  const notice: Notice = { ...options, id, kind, title };
  const at = notices.findIndex((n) => n.id === id);
  publish(at >= 0 ? notices.map((n, i) => (i === at ? notice : n)) : [...notices, notice]);
  clearTimeout(timers.get(id));
  timers.delete(id);
  const duration = options.duration ?? (kind === 'loading' ? Infinity : DEFAULT_DURATION_MS);
  if (Number.isFinite(duration))
    timers.set(
      id,
      setTimeout(() => dismissNotice(id), duration),
    );
  return id;
}

export const toast = {
  success: (title: string, options?: NoticeOptions) => show('success', title, options),
  info: (title: string, options?: NoticeOptions) => show('info', title, options),
  warning: (title: string, options?: NoticeOptions) => show('warning', title, options),
  error: (title: string, options?: NoticeOptions) => show('error', title, options),
  loading: (title: string, options?: NoticeOptions) => show('loading', title, options),
  dismiss: dismissNotice,
};
