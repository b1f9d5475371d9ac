// The help guide's shortcut tables, read from the action registry.
import type { Shortcut } from '../actions/registry';

export interface ShortcutRow {
  keys: string;
  label: string;
}

/** One row per action of the group, its keys joined by " / ", in the group's order. */
export function shortcutRows(shortcuts: readonly Shortcut[], actionIds: readonly string[]): ShortcutRow[] {
  return actionIds.flatMap((id) => {
    const own = shortcuts.filter((s) => s.actionId === id);
    return own.length === 0 ? [] : [{ keys: own.map((s) => s.keys).join(' / '), label: own[0].label }];
  });
}

/** The keys of one action, for a tool card: null when it has none. */
export function keysOf(shortcuts: readonly Shortcut[], actionId: string | undefined): string | null {
  const own = shortcuts.filter((s) => s.actionId === actionId);
  return own.length > 0 ? own.map((s) => s.keys).join(' / ') : null;
}
