// The real GTK file dialogs, answered by typing a path into them with xdotool.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { windowsTitled } from './x_windows.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 15000 }).trim();
}

export const dialogShows = (title) => windowsTitled(title).length > 0;

/**
 * Answers the GTK file dialog titled `title` by typing a path into it. An
 * open dialog needs its location field opened first; a save dialog has its
 * name field focused.
 */
export async function answerDialog(title, file, { opening = title === 'Open' } = {}) {
  const ids = windowsTitled(title, true);
  assert.ok(ids.length > 0, `no dialog titled ${title}`);
  const win = ids[ids.length - 1];
  xdotool('windowfocus', win);
  await sleep(300);
  if (opening) xdotool('key', '--clearmodifiers', 'ctrl+l');
  else xdotool('key', '--clearmodifiers', 'ctrl+a');
  await sleep(200);
  xdotool('type', '--delay', '5', file);
  await sleep(200);
  // The dialog is gone once it has answered. One that opened on its recent
  // files sometimes stays open after the first Return with the typed path
  // still in place, so Return is pressed again while it shows.
  for (let press = 0; press < 3 && dialogShows(title); press++) {
    xdotool('key', 'Return');
    for (let i = 0; i < 20 && dialogShows(title); i++) await sleep(100);
  }
}
