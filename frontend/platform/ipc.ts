// The interface's only road to the core: named calls, core events and
// page-image addresses, over the shell's transport (ipcTransport.ts).
import { installShellTransport } from './ipcTransport';

/** A call's answer as the shell hands it back. */
export type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

export interface Transport {
  /** Sends one call; resolves with the shell's envelope. */
  post(cmd: string, args: Record<string, unknown>): Promise<Envelope>;
  /** Adds an event handler; answers an id for `unsubscribe`. */
  subscribe(event: string, handler: (payload: unknown) => void): number;
  unsubscribe(id: number): void;
}

export interface CoreEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

installShellTransport();

let override: Transport | undefined;

/** Replaces the transport (tests, or a page that runs outside the shell). */
export function setTransport(transport: Transport | undefined): void {
  override = transport;
}

function transport(): Transport {
  const found = override ?? globalThis.__BREVANTILE_IPC__;
  if (!found) throw new Error('the desktop shell is not available');
  return found;
}

/** Calls a core command or a platform operation ("plugin:service|op"). */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let envelope: Envelope;
  try {
    envelope = await transport().post(cmd, args);
  } catch (err) {
    throw err instanceof Error ? err.message : String(err);
  }
  if (envelope.ok) return (envelope.value ?? null) as T;
  throw envelope.error;
}

/** Follows a core event; resolves with the function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (event: CoreEvent<T>) => void): Promise<UnlistenFn> {
  const channel = transport();
  let active = true;
  const id = channel.subscribe(event, (payload) => {
    if (active) handler({ event, payload: payload as T });
  });
  return () => {
    if (!active) return;
    active = false;
    channel.unsubscribe(id);
  };
}

let platform = '';
let platformRead: Promise<string> | undefined;

/** The operating system's name, empty until `initPlatform` has read it. */
export function currentPlatform(): string {
  return platform;
}

/** Reads the platform once; later calls answer the kept value. */
export function initPlatform(): Promise<string> {
  platformRead ??= invoke<string>('plugin:os|platform').then((name) => {
    platform = name;
    console.log('[platformUrl] Initialized platform: ' + name);
    return name;
  });
  return platformRead;
}

/** The address under which the web view loads `path` from the page-image scheme. */
export function buildSchemeUrl(path: string): string {
  const rooted = path.startsWith('/') ? path : '/' + path;
  return (platform === 'windows' ? 'http://brevantile.localhost' : 'brevantile://localhost') + rooted;
}

/** Test hook: forgets the platform that `initPlatform` read. */
export function resetPlatformForTests(): void {
  platform = '';
  platformRead = undefined;
}
