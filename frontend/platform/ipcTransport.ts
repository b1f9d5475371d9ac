// The transport to the desktop shell: each call is the body of a request to
// the shell's command scheme and its envelope the body of the answer. Events
// come the same way: one request always waits at the events address, and the
// shell answers it with the events sent meanwhile.
import type { Envelope, Transport } from './ipc';

/** The shell's command scheme; the policy admits it under connect-src. */
export const CHANNEL_ORIGIN = 'ipc://localhost';

/** The shell's bound on nesting, the call itself being the first level. */
export const MAX_CALL_DEPTH = 512;

export const TOO_DEEP = `malformed call: the call is nested deeper than ${MAX_CALL_DEPTH} levels`;

/** Where the page's request for events waits. */
export const EVENTS_PATH = '.events';

/** How long the page waits before it asks again after a failed request for events. */
export const EVENTS_RETRY_MS = 1000;

export interface ShellTransport extends Transport {
  /** Asks the shell for events, for as long as the page lives. */
  followEvents(): Promise<never>;
}

type Fetch = (url: string, init: { method: string; body: string }) => Promise<{ json(): Promise<unknown> }>;

// Checked before the arguments become text: each object is looked at once,
// and the walk ends at the bound.
export function nestedTooDeep(args: unknown): boolean {
  const seen = new Set<object>();
  const stack: [unknown, number][] = [[args, 2]];
  while (stack.length > 0) {
    const [value, depth] = stack.pop()!;
    if (value === null || typeof value !== 'object' || seen.has(value)) continue;
    if (depth > MAX_CALL_DEPTH) return true;
    seen.add(value);
    for (const key of Object.keys(value)) stack.push([(value as Record<string, unknown>)[key], depth + 1]);
  }
  return false;
}

const failed = (err: unknown): Envelope => ({ ok: false, error: err instanceof Error ? err.message : String(err) });

export function schemeTransport(send: Fetch = (url, init) => fetch(url, init)): ShellTransport {
  let nextHandler = 1;
  const handlers = new Map<number, { event: string; fn: (payload: unknown) => void }>();
  const deliver = (event: unknown, payload: unknown) => {
    for (const h of [...handlers.values()]) {
      if (h.event !== event) continue;
      try {
        h.fn(payload);
      } catch (err) {
        console.error('[ipc] event handler failed:', err);
      }
    }
  };
  // Every call is answered, also one that cannot be sent.
  const post = async (cmd: string, args: Record<string, unknown>): Promise<Envelope> => {
    const given = args ?? {};
    if (nestedTooDeep(given)) return { ok: false, error: TOO_DEEP };
    try {
      const answer = await send(`${CHANNEL_ORIGIN}/${encodeURIComponent(cmd)}`, { method: 'POST', body: JSON.stringify(given) });
      return (await answer.json()) as Envelope;
    } catch (err) {
      return failed(err);
    }
  };
  return {
    post,
    subscribe(event, fn) {
      const id = nextHandler++;
      handlers.set(id, { event, fn });
      return id;
    },
    unsubscribe(id) {
      handlers.delete(id);
    },
    async followEvents(): Promise<never> {
      for (;;) {
        const answer = await post(EVENTS_PATH, {});
        if (answer.ok && Array.isArray(answer.value)) {
          for (const e of answer.value as { event?: unknown; payload?: unknown }[]) deliver(e?.event, e?.payload);
        } else {
          await new Promise((r) => setTimeout(r, EVENTS_RETRY_MS));
        }
      }
    },
  };
}

declare global {
  // eslint-disable-next-line no-var
  var __BREVANTILE_IPC__: ShellTransport | undefined;
}

// The embedded interface, and the development servers that a development
// build of the shell loads it from (other builds refuse their calls).
const SHELL_ORIGINS = ['brevantile-app://localhost', 'http://localhost:5174', 'http://127.0.0.1:1420'];

/** Gives the page its transport once, in the shell's own pages only. */
export function installShellTransport(
  where: { protocol: string; host: string } | undefined = globalThis.location,
  page: { __BREVANTILE_IPC__?: unknown } = globalThis,
): void {
  if (page.__BREVANTILE_IPC__ || !where || !SHELL_ORIGINS.includes(`${where.protocol}//${where.host}`)) return;
  const transport = schemeTransport();
  // Fixed once made: no script of the page can put another in its place.
  Object.defineProperty(page, '__BREVANTILE_IPC__', { value: Object.freeze(transport) });
  void transport.followEvents();
}
