// A popup that closes when the user presses anywhere outside it, or presses
// Escape (which reaches it through the window's one key dispatcher).
import { useEffect, useRef } from 'react';
import { holdOpenMenu } from './openMenu';

/** The ref goes on the popup's root; `close` runs on a press outside it or on Escape while `open`. */
export function useOutsidePress<T extends HTMLElement>(open: boolean, close: () => void) {
  const root = useRef<T>(null);
  const latestClose = useRef(close);
  latestClose.current = close;
  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) latestClose.current();
    };
    window.addEventListener('mousedown', onPress);
    const forget = holdOpenMenu(() => latestClose.current());
    return () => {
      window.removeEventListener('mousedown', onPress);
      forget();
    };
  }, [open]);
  return root;
}
