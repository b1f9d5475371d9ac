// Typed wrappers over the shell's window, dialog, opener and process
// services. Failures reject with the shell's error text, as every call does.
import { followEvent } from './coreEvents';
import { invoke } from './ipc';
import { whileDialogOpen } from './openDialogs';

/** What the shell's updater offers the update flow. */
export interface OfferedUpdate {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export type DownloadEvent = { event: 'Started'; contentLength?: number } | { event: 'Progress'; chunkLength: number } | { event: 'Finished' };

export interface UpdaterService {
  check(): Promise<OfferedUpdate | null>;
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
}

export const appWindow = {
  minimize: () => invoke<null>('plugin:window|minimize'),
  toggleMaximize: () => invoke<null>('plugin:window|toggle_maximize'),
  /** The title bar's double click. */
  internalToggleMaximize: () => invoke<null>('plugin:window|internal_toggle_maximize'),
  close: () => invoke<null>('plugin:window|close'),
  /** Moves the window with the pointer that was just pressed on a drag region. */
  startDragging: () => invoke<null>('plugin:window|start_dragging'),
  setTitle: (value: string) => invoke<null>('plugin:window|set_title', { value }),
  isMaximized: () => invoke<boolean>('plugin:window|is_maximized'),
};

export interface ViewerWindowOptions {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
}

export function createWebviewWindow(options: ViewerWindowOptions): Promise<null> {
  return invoke<null>('plugin:webview|create_webview_window', { options });
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

/** The chosen path (or paths with `multiple`), null when cancelled. */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return whileDialogOpen(() => invoke('plugin:dialog|open', { options }));
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return whileDialogOpen(() => invoke<string | null>('plugin:dialog|save', { options }));
}

export function messageDialog(message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error'; okLabel?: string } = {}): Promise<boolean> {
  return whileDialogOpen(() => invoke<boolean>('plugin:dialog|message', { message, ...options }));
}

/** An address or an absolute file path, with the system's default handler. */
export function openExternal(path: string): Promise<null> {
  return invoke<null>('plugin:shell|open', { path });
}

export const processControl = {
  exit: (code = 0) => invoke<null>('plugin:process|exit', { code }),
  relaunch: () => invoke<null>('plugin:process|restart'),
};

/** The download's progress arrives as "updater-download" events while `download` runs. */
export const updater: UpdaterService = {
  check: () => invoke<OfferedUpdate | null>('plugin:updater|check'),
  async download(onEvent) {
    const stop = followEvent<DownloadEvent>('updater-download', onEvent);
    try {
      await invoke<null>('plugin:updater|download');
    } finally {
      stop();
    }
  },
  install: () => invoke<null>('plugin:updater|install').then(() => undefined),
};
