// Lists of one row height draw only the rows in view and a few around them,
// so that a page of 100,000 markups or a document of thousands of pages costs
// what the panel shows.
import { useEffect, useLayoutEffect, useState, type RefObject } from 'react';

export interface RowWindow {
  /** First row drawn and the row after the last one drawn. */
  start: number;
  end: number;
  /** Heights of the space that stands for the rows before and after. */
  before: number;
  after: number;
}

const OVERSCAN_ROWS = 8;
/** Without a layout (a panel not laid out yet) as many rows as a tall panel shows. */
const UNMEASURED_HEIGHT = 1200;

/**
 * The rows to draw for a scroll position. A position past the end (the list
 * got shorter under it) shows the last rows, never an empty stretch.
 */
export function rowWindow(total: number, rowHeight: number, scrollTop: number, viewportHeight: number): RowWindow {
  const viewport = viewportHeight > 0 ? viewportHeight : UNMEASURED_HEIGHT;
  const maxTop = Math.max(0, total * rowHeight - viewport);
  const top = Math.min(Math.max(0, scrollTop), maxTop);
  const start = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN_ROWS);
  const end = Math.min(total, Math.ceil((top + viewport) / rowHeight) + OVERSCAN_ROWS);
  return { start, end, before: start * rowHeight, after: (total - end) * rowHeight };
}

/**
 * The window of rows for the scrolling element `ref`. A new `resetKey` (a
 * page change) scrolls back to the top.
 */
export function useRowWindow(ref: RefObject<HTMLElement | null>, total: number, rowHeight: number, resetKey: unknown): RowWindow {
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(0);

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const onScroll = () => setScrollTop(element.scrollTop);
    element.addEventListener('scroll', onScroll, { passive: true });
    setHeight(element.clientHeight);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => setHeight(element.clientHeight)) : null;
    observer?.observe(element);
    return () => {
      element.removeEventListener('scroll', onScroll);
      observer?.disconnect();
    };
  }, [ref]);

  useLayoutEffect(() => {
    if (ref.current) ref.current.scrollTop = 0;
    setScrollTop(0);
  }, [ref, resetKey]);

  return rowWindow(total, rowHeight, scrollTop, height);
}
