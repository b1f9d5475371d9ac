// The update flow of the main window: check, download at once, install on
// request, with the state the notices and the critical dialog show.
import { ObservedState } from '../../platform/observedState';
import { causeOf } from '../../platform/texts';
import type { DownloadEvent, OfferedUpdate, UpdaterService } from '../../platform/platform';

export type { DownloadEvent, OfferedUpdate, UpdaterService };

export type UpdateStatus = 'idle' | 'downloading' | 'ready' | 'installing' | 'error';

export interface UpdateState {
  update: OfferedUpdate | null;
  status: UpdateStatus;
  downloaded: number;
  total: number;
  error: string | null;
  critical: boolean;
  notes: string;
  criticalDialogShown: boolean;
}

export const INITIAL_UPDATE: UpdateState = {
  update: null,
  status: 'idle',
  downloaded: 0,
  total: 0,
  error: null,
  critical: false,
  notes: '',
  criticalDialogShown: false,
};

const CRITICAL = '[CRITICAL]';

export function readNotes(body: string | undefined): { critical: boolean; notes: string } {
  const text = body ?? '';
  if (!text.startsWith(CRITICAL)) return { critical: false, notes: text };
  return { critical: true, notes: text.slice(CRITICAL.length).replace(/^\s+/, '') };
}

export function percentOf(state: Pick<UpdateState, 'downloaded' | 'total'>): number {
  return state.total > 0 ? Math.round((state.downloaded * 100) / state.total) : 0;
}

export function megabytes(bytes: number): number {
  return Math.round(bytes / 1_048_576);
}

export class UpdateFlow {
  private readonly observed = new ObservedState<UpdateState>(INITIAL_UPDATE);
  private downloading: Promise<void> | null = null;

  /** `beforeInstall` lets pending project saves reach the disk before the program ends. */
  constructor(
    private readonly service: UpdaterService,
    private readonly beforeInstall: () => Promise<void>,
  ) {}

  get current(): UpdateState {
    return this.observed.current;
  }

  readonly subscribe = this.observed.subscribe;

  async start(): Promise<void> {
    let update: OfferedUpdate | null;
    try {
      update = await this.service.check();
    } catch (error) {
      console.error('Failed to check for updates', error);
      this.observed.update({ error: causeOf(error) });
      return;
    }
    if (!update) return;
    const { critical, notes } = readNotes(update.body);
    this.observed.update({ update, critical, notes, criticalDialogShown: critical });
    await this.download();
  }

  /** Also what "Update Now" does after a failed download of a critical update. */
  download(): Promise<void> {
    this.downloading ??= this.runDownload().finally(() => {
      this.downloading = null;
    });
    return this.downloading;
  }

  /** A critical update whose download failed lets the user close its dialog; the next start offers it again. */
  closeCriticalDialog(): void {
    if (this.observed.current.critical && this.observed.current.status === 'error') this.observed.update({ criticalDialogShown: false });
  }

  async install(): Promise<void> {
    if (this.observed.current.status === 'error' && this.observed.current.critical) {
      await this.download();
      if (this.current.status !== 'ready') return;
    }
    this.observed.update({ status: 'installing' });
    try {
      if (this.observed.current.update === null || this.downloading) throw new Error('The update has not finished downloading');
      await this.beforeInstall();
      await this.service.install();
    } catch (error) {
      console.error('Failed to install update', error);
      this.observed.update({ status: 'error', error: causeOf(error) });
    }
  }

  private async runDownload(): Promise<void> {
    this.observed.update({ status: 'downloading', downloaded: 0, total: 0, error: null });
    try {
      await this.service.download((event) => {
        if (event.event === 'Started') this.observed.update({ total: event.contentLength ?? 0, downloaded: 0 });
        else if (event.event === 'Progress') this.observed.update({ downloaded: this.observed.current.downloaded + event.chunkLength });
        else this.observed.update({ status: 'ready' });
      });
      if (this.observed.current.status === 'downloading') this.observed.update({ status: 'ready' });
    } catch (error) {
      console.error('Failed to download update', error);
      this.observed.update({ status: 'error', error: causeOf(error) });
    }
  }
}

/** The one notice of a non-critical update, as its status reads. */
export function updateNotice(state: UpdateState): { kind: 'loading' | 'success' | 'error'; title: string; description?: string; action?: 'install' } | null {
  const version = state.update?.version ?? '';
  switch (state.status) {
    case 'downloading': {
      const sizes = state.total > 0 ? `${megabytes(state.downloaded)}MB / ${megabytes(state.total)}MB` : '…';
      return { kind: 'loading', title: `Downloading update v${version}… ${percentOf(state)}% (${sizes})` };
    }
    case 'ready':
      return { kind: 'success', title: `Update v${version} ready`, description: 'Relaunch to finish installing.', action: 'install' };
    case 'installing':
      return { kind: 'loading', title: 'Installing & relaunching…' };
    case 'error':
      return state.update ? { kind: 'error', title: 'Update failed' } : null;
    default:
      return null;
  }
}
