import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../../platform/ipc';
import { pendingOpens } from './pendingOpens';

// The core's side: a queue that take_pending_open_path empties one path at a time.
function queueTransport(queue: string[]): Transport {
  return {
    post: vi.fn(async (cmd: string) =>
      cmd === 'take_pending_open_path' ? { ok: true as const, value: queue.shift() ?? null } : { ok: false as const, error: `Command ${cmd} not found` },
    ),
    subscribe: vi.fn(() => 1),
    unsubscribe: vi.fn(),
  };
}

// An open that takes a while, recording when each one starts and ends.
function slowOpen(log: string[]) {
  return async (path: string) => {
    log.push(`start ${path}`);
    await new Promise((r) => setTimeout(r, 5));
    log.push(`end ${path}`);
  };
}

afterEach(() => setTransport(undefined));

describe('pendingOpens', () => {
  it('opens every waiting path in arrival order, one after the other', async () => {
    const queue = ['/jobs/a.bvx', '/jobs/b.bvx', '/jobs/c.bvx'];
    setTransport(queueTransport(queue));
    const log: string[] = [];
    await pendingOpens(slowOpen(log), () => true)();
    expect(log).toEqual(['start /jobs/a.bvx', 'end /jobs/a.bvx', 'start /jobs/b.bvx', 'end /jobs/b.bvx', 'start /jobs/c.bvx', 'end /jobs/c.bvx']);
    expect(queue).toEqual([]);
  });

  it('a path that arrives while others open is opened after them, never alongside', async () => {
    const queue = ['/jobs/a.bvx'];
    setTransport(queueTransport(queue));
    const log: string[] = [];
    const takeAll = pendingOpens(
      async (path) => {
        await slowOpen(log)(path);
        if (path === '/jobs/a.bvx') {
          queue.push('/jobs/late.bvx');
          void takeAll(); // the later start's event, while a.bvx is still opening
        }
      },
      () => true,
    );
    await takeAll();
    await takeAll();
    expect(log).toEqual(['start /jobs/a.bvx', 'end /jobs/a.bvx', 'start /jobs/late.bvx', 'end /jobs/late.bvx']);
  });

  it('a failed take is logged and the next call takes again', async () => {
    const queue = ['/jobs/a.bvx'];
    const transport = queueTransport(queue);
    let fail = true;
    const post = transport.post;
    transport.post = vi.fn(async (cmd: string, args?: unknown) => {
      if (fail) {
        fail = false;
        return { ok: false as const, error: 'Failed to acquire state lock' };
      }
      return post(cmd, args as Record<string, unknown>);
    }) as Transport['post'];
    setTransport(transport);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const log: string[] = [];
    const takeAll = pendingOpens(slowOpen(log), () => true);
    await takeAll();
    expect(error).toHaveBeenCalledWith('[AppLayout] take_pending_open_path failed:', 'Failed to acquire state lock');
    await takeAll();
    expect(log).toEqual(['start /jobs/a.bvx', 'end /jobs/a.bvx']);
    error.mockRestore();
  });

  it('takes nothing once the window is no longer shown', async () => {
    const queue = ['/jobs/a.bvx'];
    setTransport(queueTransport(queue));
    const open = vi.fn(async () => {});
    await pendingOpens(open, () => false)();
    expect(open).not.toHaveBeenCalled();
    expect(queue).toEqual(['/jobs/a.bvx']);
  });
});
