// The current page's table rows, rebuilt when the project, the page or the
// measurement system changes (a scale lives in the project, so a new scale
// rebuilds them too). A large page is built a slice at a time, so that the
// window keeps answering; the count is the page's from the start.
import { useEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { useActionContext } from '../../ui/ActionsProvider';
import { buildRowsUntil, listedMarkups, type MarkupRow } from './markupRows';

const SLICE_MS = 12;

export interface TableRows {
  rows: MarkupRow[];
  /** How many rows the page has, built or not. */
  total: number;
}

/**
 * While a page's rows are rebuilt after a change, the rows not built yet are
 * those of the page before the change, so that the view does not jump.
 */
function useShownWhileBuilding(pageId: string | null, rows: MarkupRow[], done: boolean): MarkupRow[] {
  const [last, setLast] = useState<{ pageId: string | null; rows: MarkupRow[] }>({ pageId, rows });
  useEffect(() => {
    if (done) setLast({ pageId, rows });
  }, [pageId, rows, done]);
  return !done && last.pageId === pageId ? rows.concat(last.rows.slice(rows.length)) : rows;
}

export function useMarkupRows(): TableRows | null {
  const { store } = useActionContext();
  const project = useStore(store, (s) => s.currentProject);
  const pageId = useStore(store, (s) => s.currentPageId);
  const system = useStore(store, (s) => s.preferences.measurementSystem);
  const listed = useMemo(() => (project ? { ...listedMarkups(project, pageId), system } : null), [project, pageId, system]);
  const [built, setBuilt] = useState<{ from: typeof listed; rows: MarkupRow[] }>({ from: null, rows: [] });

  // The first slice is built while rendering, so that a small page never shows half its rows.
  const first = useMemo(() => {
    const rows: MarkupRow[] = [];
    if (listed) buildRowsUntil(listed.markups, listed.pixelsPerFoot, listed.system, rows, performance.now() + SLICE_MS);
    return rows;
  }, [listed]);

  useEffect(() => {
    if (!listed || first.length >= listed.markups.length) return;
    const rows = [...first];
    let timer: ReturnType<typeof setTimeout>;
    const step = () => {
      buildRowsUntil(listed.markups, listed.pixelsPerFoot, listed.system, rows, performance.now() + SLICE_MS);
      setBuilt({ from: listed, rows: [...rows] });
      if (rows.length < listed.markups.length) timer = setTimeout(step, 0);
    };
    timer = setTimeout(step, 0);
    return () => clearTimeout(timer);
  }, [listed, first]);

  const current = listed && built.from === listed && built.rows.length > first.length ? built.rows : first;
  const shown = useShownWhileBuilding(pageId, current, !listed || current.length >= listed.markups.length);
  if (!listed) return null;
  const total = listed.markups.length;
  return { rows: shown.length > total ? shown.slice(0, total) : shown, total };
}
