// The main window's one keyboard listener. It owns the rules every shortcut
// shares: text fields keep their keys, a chord's modifiers and repeats are
// checked from its data, and the chords that say so keep the web view from
// acting on the key. A list box gives the focus back to the page once a
// choice is made, so that the next key is a shortcut again, not a choice.
import { debugLog } from '../../platform/debug';
import { isEnabled, runAction, type ActionContext } from '../../ui/action';
import { keyOf, type KeyEventLike } from './chords';
import type { ActionRegistry } from './registry';
import { isTextField } from './textField';

export interface KeyDispatcher {
  keyDown(event: KeyEventLike): void;
  keyUp(event: KeyEventLike): void;
  /** Listens on the window; answers the detach function. */
  attach(target: Window): () => void;
}

function returnFocusAfterChoice(event: Event): void {
  const list = event.target as HTMLElement | null;
  if (list?.tagName?.toLowerCase() === 'select' && list.ownerDocument.activeElement === list) list.blur();
}

export function createKeyDispatcher(registry: ActionRegistry, context: ActionContext): KeyDispatcher {
  function pressHeld(event: KeyEventLike): void {
    if (event.repeat) return;
    registry.heldFor(event)?.held?.press(context, keyOf(event));
  }

  function fireChord(event: KeyEventLike): void {
    const match = registry.chordFor(event);
    if (!match) return;
    const { action, chord } = match;
    if (chord.preventDefault) event.preventDefault();
    if (event.repeat && chord.ignoreRepeat) return;
    if (!isEnabled(action, context.store.getState())) return;
    if (chord.log) debugLog(chord.log);
    runAction(action, context);
  }

  const dispatcher: KeyDispatcher = {
    keyDown(event) {
      if (isTextField(event.target)) return;
      pressHeld(event);
      fireChord(event);
    },
    keyUp(event) {
      // A key let go of anywhere ends its hold, even one that moved into a text field meanwhile.
      const key = keyOf(event);
      registry.holderOf(key)?.held?.release(context, key);
    },
    attach(target) {
      const down = (event: KeyboardEvent) => dispatcher.keyDown(event);
      const up = (event: KeyboardEvent) => dispatcher.keyUp(event);
      target.addEventListener('keydown', down);
      target.addEventListener('keyup', up);
      target.addEventListener('change', returnFocusAfterChoice, true);
      return () => {
        target.removeEventListener('keydown', down);
        target.removeEventListener('keyup', up);
        target.removeEventListener('change', returnFocusAfterChoice, true);
      };
    },
  };
  return dispatcher;
}
