// The ordered list of actions with lookup by id and by key. Building it
// fails when two actions claim keys that one press could match.
import type { AppState } from '../../store/storeTypes';
import { labelOf, type Action, type KeyChord } from '../../ui/action';
import { chordMatches, chordsOverlap, chordText, guardAllows, keyOf, keyText, type KeyEventLike } from './chords';

export interface ChordMatch {
  action: Action;
  chord: KeyChord;
}

export interface Shortcut {
  actionId: string;
  label: string;
  keys: string;
}

export interface ActionRegistry {
  readonly actions: readonly Action[];
  /** Throws for an id no action has. */
  get(id: string): Action;
  /** The tool actions, in toolbar order. */
  tools(): readonly Action[];
  chordFor(event: KeyEventLike): ChordMatch | undefined;
  /** The action holding the pressed key, when the modifiers allow it. */
  heldFor(event: KeyEventLike): Action | undefined;
  /** The action holding a key, whatever the modifiers: releases always reach it. */
  holderOf(key: string): Action | undefined;
  /** What the help guide lists: each chord and each set of held keys with its action's label. */
  shortcuts(state: AppState): Shortcut[];
}

function refuseDuplicateIds(actions: readonly Action[]): void {
  const seen = new Set<string>();
  for (const { id } of actions) {
    if (seen.has(id)) throw new Error(`Two actions have the id "${id}"`);
    seen.add(id);
  }
}

function refuseOverlappingChords(actions: readonly Action[]): void {
  const claimed: ChordMatch[] = [];
  for (const action of actions) {
    for (const chord of action.chords ?? []) {
      const other = claimed.find((c) => chordsOverlap(c.chord, chord));
      if (other) throw new Error(`The key ${chordText(chord)} is claimed by both "${other.action.id}" and "${action.id}"`);
      claimed.push({ action, chord });
    }
  }
}

function refuseSharedHeldKeys(actions: readonly Action[]): Map<string, Action> {
  const holders = new Map<string, Action>();
  for (const action of actions) {
    for (const key of action.held?.keys ?? []) {
      const other = holders.get(key.toLowerCase());
      if (other) throw new Error(`The held key ${keyText(key)} is claimed by both "${other.id}" and "${action.id}"`);
      holders.set(key.toLowerCase(), action);
    }
  }
  return holders;
}

export function createActionRegistry(actions: readonly Action[]): ActionRegistry {
  refuseDuplicateIds(actions);
  refuseOverlappingChords(actions);
  const holders = refuseSharedHeldKeys(actions);
  const byId = new Map(actions.map((a) => [a.id, a]));
  const tools = actions.filter((a) => a.tool !== undefined);

  function chordFor(event: KeyEventLike): ChordMatch | undefined {
    for (const action of actions) {
      const chord = action.chords?.find((c) => chordMatches(c, event));
      if (chord) return { action, chord };
    }
    return undefined;
  }

  return {
    actions,
    get(id) {
      const action = byId.get(id);
      if (!action) throw new Error(`No action has the id "${id}"`);
      return action;
    },
    tools: () => tools,
    chordFor,
    heldFor(event) {
      const action = holders.get(keyOf(event));
      return action?.held && guardAllows(action.held, event) ? action : undefined;
    },
    holderOf: (key) => holders.get(key.toLowerCase()),
    shortcuts(state) {
      return actions.flatMap((action) => {
        const label = labelOf(action, state);
        const chords = (action.chords ?? []).map((chord) => ({ actionId: action.id, label, keys: chordText(chord) }));
        const held = action.held ? [{ actionId: action.id, label, keys: action.held.keys.map(keyText).join(' ') }] : [];
        return [...chords, ...held];
      });
    },
  };
}
