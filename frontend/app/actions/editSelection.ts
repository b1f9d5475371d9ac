// Keyboard editing of the selection: delete, nudge, copy and paste.
import { ArrowDown, ArrowLeft, ArrowRight, ArrowUp, ClipboardPaste, Copy, Trash2, type LucideIcon } from 'lucide-react';
import type { AppState } from '../../store/storeTypes';
import type { Action } from '../../ui/action';

const hasSelection = (state: AppState) => state.selectedMarkupIds.length > 0;

export const deleteSelection: Action = {
  id: 'deleteSelection',
  label: 'Delete Selection',
  icon: Trash2,
  enabled: hasSelection,
  run: ({ store }) => store.getState().deleteSelection(),
  chords: [
    { key: 'Delete', ignoreRepeat: true },
    { key: 'Backspace', ignoreRepeat: true, preventDefault: true },
  ],
};

const DIRECTIONS: [string, string, LucideIcon, number, number][] = [
  ['Left', 'ArrowLeft', ArrowLeft, -1, 0],
  ['Right', 'ArrowRight', ArrowRight, 1, 0],
  ['Up', 'ArrowUp', ArrowUp, 0, -1],
  ['Down', 'ArrowDown', ArrowDown, 0, 1],
];

/** One world unit per arrow press, ten with Shift; a held arrow moves once. */
export const nudgeSelection: readonly Action[] = DIRECTIONS.flatMap(([name, key, icon, x, y]) =>
  [1, 10].map((step): Action => ({
    id: `nudge${name}${step === 10 ? 'Far' : ''}`,
    label: `Move Selection ${name}${step === 10 ? ' 10' : ''}`,
    icon,
    enabled: hasSelection,
    run: ({ store }) => store.getState().moveSelection({ x: x * step, y: y * step }),
    chords: [{ key, shift: step === 10, ctrl: false, alt: false, ignoreRepeat: true, preventDefault: true }],
  })),
);

export const copySelection: Action = {
  id: 'copySelection',
  label: 'Copy',
  icon: Copy,
  run: ({ store }) => store.getState().copySelection(),
  chords: [{ key: 'c', ctrl: true, shift: false, alt: false, preventDefault: true }],
};

/** Ctrl+V also switches to select, as V does. */
export const paste: Action = {
  id: 'paste',
  label: 'Paste',
  icon: ClipboardPaste,
  run({ store }) {
    store.getState().paste();
    store.getState().setActiveTool('select');
  },
  chords: [{ key: 'v', ctrl: true, shift: false, alt: false, preventDefault: true }],
};
