// The current page's table rows, rebuilt when the project, the page or the
// measurement system changes (a scale lives in the project, so a new scale
// rebuilds them too).
import { useMemo } from 'react';
import { useAppStore } from '../../store/appStore';
import { buildMarkupRows, type MarkupRow } from './markupRows';

export function useMarkupRows(): MarkupRow[] | null {
  const project = useAppStore((s) => s.currentProject);
  const pageId = useAppStore((s) => s.currentPageId);
  const system = useAppStore((s) => s.preferences.measurementSystem);
  return useMemo(() => (project ? buildMarkupRows(project, pageId, system) : null), [project, pageId, system]);
}
