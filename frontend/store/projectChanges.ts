// What one project change did to the markups and the page scales, found by
// comparing the project before and after it. State is never changed in
// place, so an unchanged list or markup is the same object.
import type { Markup } from '../project/markupTypes';
import type { Project } from '../project/projectTypes';

export interface MarkupChangeVisitor {
  added(pageId: string, markup: Markup): void;
  changed(pageId: string, markup: Markup): void;
  deleted(pageId: string, markupId: string): void;
}

function listOf(markups: Project['markups'] | undefined, pageId: string): readonly Markup[] {
  const list = markups?.[pageId];
  return Array.isArray(list) ? list : [];
}

export function visitMarkupChanges(before: Project, after: Project, visit: MarkupChangeVisitor): void {
  if (before.markups === after.markups) return;
  const pages = new Set([...Object.keys(before.markups ?? {}), ...Object.keys(after.markups ?? {})]);
  for (const pageId of pages) {
    const old = listOf(before.markups, pageId);
    const now = listOf(after.markups, pageId);
    if (old === now) continue;
    const oldById = new Map(old.map((m) => [m.id, m]));
    const nowIds = new Set<string>();
    for (const markup of now) {
      nowIds.add(markup.id);
      const previous = oldById.get(markup.id);
      if (!previous) visit.added(pageId, markup);
      else if (previous !== markup) visit.changed(pageId, markup);
    }
    for (const markup of old) if (!nowIds.has(markup.id)) visit.deleted(pageId, markup.id);
  }
}

/** Pages whose scale changed: their labels are in real-world units. */
export function pagesWithNewScale(before: Project, after: Project): string[] {
  if (before.pageMetadata === after.pageMetadata) return [];
  const pages = new Set([...Object.keys(before.pageMetadata ?? {}), ...Object.keys(after.pageMetadata ?? {})]);
  return [...pages].filter((pageId) => before.pageMetadata?.[pageId]?.scale !== after.pageMetadata?.[pageId]?.scale);
}

export function markupIdsOn(project: Project, pageId: string): string[] {
  return listOf(project.markups, pageId).map((m) => m.id);
}
