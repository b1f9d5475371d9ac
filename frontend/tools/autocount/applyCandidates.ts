// Turns the accepted candidates of the page into count points: added to the
// target count when it is on this page, else recorded as a new count.
import { newUuid } from '../../project/ids';
import { measureMarkup, type Markup } from '../../model/markup';
import type { AppState } from '../../store/storeTypes';
import { plural } from '../../platform/texts';

export interface ApplyNotices {
  success(text: string): void;
  info(text: string): void;
  error(text: string): void;
}

/** Answers whether anything was applied; the workflow is closed only then. */
export function applyAcceptedCandidates(state: AppState, notices: ApplyNotices): boolean {
  const { currentProject, currentPageId } = state;
  if (!currentProject || !currentPageId) {
    notices.error('Open a page before applying Auto Count results');
    return false;
  }
  const points = state.autoCountCandidates.filter((c) => c.pageId === currentPageId && c.status === 'accepted').map((c) => ({ x: c.center.x, y: c.center.y }));
  if (points.length === 0) {
    notices.info('No accepted Auto Count matches to apply');
    return false;
  }
  const pageMarkups = currentProject.markups[currentPageId] ?? [];
  const target = pageMarkups.find((m) => m.id === state.autoCountTargetMarkupId && m.type === 'count' && m.pageId === currentPageId);
  if (target) {
    const paths = [[...target.paths.flat(), ...points]];
    state.updateMarkup(target.id, { paths, properties: measureMarkup(paths, 'count', target.properties) });
    state.setSelectedMarkupIds([target.id]);
    notices.success(`Added ${plural(points.length, 'count')}`);
  } else {
    const paths = [points];
    const properties = measureMarkup(paths, 'count', structuredClone(state.toolDefaults.count ?? {}));
    const markup: Markup = { id: newUuid(), type: 'count', pageId: currentPageId, paths, properties };
    state.addMarkup(markup);
    state.setSelectedMarkupIds([markup.id]);
    notices.success(`Recorded ${plural(points.length, 'count')}`);
  }
  return true;
}
