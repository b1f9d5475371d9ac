// A popup that closes when the user presses anywhere outside it.
import { useEffect, useRef } from 'react';

/** The ref goes on the popup's root; `close` runs on a press outside it while `open`. */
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
    return () => window.removeEventListener('mousedown', onPress);
  }, [open]);
  return root;
}
