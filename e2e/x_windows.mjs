// Finding top-level windows on the test's X server by their title.
import { spawnSync } from 'node:child_process';

/** Visible windows titled exactly `title`, waiting for one with `sync`. A
 * window that closes while xdotool walks the tree kills it with an X error;
 * the walk is then made again. */
export function windowsTitled(title, sync = false) {
  const args = ['search', ...(sync ? ['--sync'] : []), '--onlyvisible', '--name', `^${title}$`];
  for (let attempt = 0; ; attempt++) {
    const run = spawnSync('xdotool', args, { encoding: 'utf8', timeout: 15000 });
    if (!run.stderr?.includes('X Error') || attempt === 5) return (run.stdout ?? '').trim().split('\n').filter(Boolean);
  }
}
