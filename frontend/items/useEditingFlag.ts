// Tells the store while a list editor has a row open, and that it has none
// once the editor goes away.
import { useEffect, useRef } from 'react';

export function useEditingFlag(open: boolean, report?: (on: boolean) => void): void {
  const latest = useRef(report);
  latest.current = report;
  useEffect(() => {
    latest.current?.(open);
  }, [open]);
  useEffect(() => () => latest.current?.(false), []);
}
