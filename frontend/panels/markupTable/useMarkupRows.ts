// The current page's table rows, rebuilt when the project or the page changes
// (a scale lives in the project, so a new scale rebuilds them too).
import { useMemo } from 'react';
import { useAppStore } from '../../store/appStore';
import { buildMarkupRows, type MarkupRow } from './markupRows';

export function useMarkupRows(): MarkupRow[] | null {
  const project = useAppStore((s) => s.currentProject);
  const pageId = useAppStore((s) => s.currentPageId);
  return useMemo(() => (project ? buildMarkupRows(project, pageId) : null), [project, pageId]);
}
