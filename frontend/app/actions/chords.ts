// Matching key presses against chords, telling overlapping chords apart,
// and writing a chord the way the help guide shows it.
import type { KeyChord, ModifierGuard } from '../../ui/action';

export interface KeyEventLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  repeat: boolean;
  target: EventTarget | null;
  preventDefault(): void;
}

const MODIFIERS = ['ctrl', 'shift', 'alt'] as const;

/** The key without case, so Shift+S and S name the same key. */
export function keyOf(event: Pick<KeyEventLike, 'key'>): string {
  return event.key.toLowerCase();
}

function held(event: KeyEventLike): Record<(typeof MODIFIERS)[number], boolean> {
  return { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey, alt: event.altKey };
}

export function guardAllows(guard: ModifierGuard, event: KeyEventLike): boolean {
  const down = held(event);
  return MODIFIERS.every((m) => guard[m] === undefined || guard[m] === down[m]);
}

export function chordMatches(chord: KeyChord, event: KeyEventLike): boolean {
  return chord.key.toLowerCase() === keyOf(event) && guardAllows(chord, event);
}

/** Two chords overlap when some key press would match both. */
export function chordsOverlap(a: KeyChord, b: KeyChord): boolean {
  if (a.key.toLowerCase() !== b.key.toLowerCase()) return false;
  return MODIFIERS.every((m) => a[m] === undefined || b[m] === undefined || a[m] === b[m]);
}

export function keyText(key: string): string {
  return key.length === 1 ? key.toUpperCase() : key;
}

export function chordText(chord: KeyChord): string {
  const parts: string[] = [];
  if (chord.ctrl) parts.push('Ctrl');
  if (chord.alt) parts.push('Alt');
  if (chord.shift) parts.push('Shift');
  parts.push(keyText(chord.key));
  return parts.join('+');
}
