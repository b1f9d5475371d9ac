// Small projects for the estimate's tests: markups by page, scales by page.
import type { Markup } from '../project/markupTypes';
import type { Project, Scale } from '../project/projectTypes';

export function item(id: string, type: string, pageId: string, properties: Record<string, unknown>): Markup {
  return { id, type, pageId, paths: [], properties };
}

export function scaleMap(pixelsPerFoot: Record<string, number>): (pageId: string) => Scale {
  return (pageId) => ({ id: pageId, name: pageId, category: 'custom', pixelsPerFoot: pixelsPerFoot[pageId] ?? 1, displayUnit: 'ft' });
}

export function projectOf(markups: Markup[], jobInfo?: unknown): Project {
  const byPage: Record<string, Markup[]> = {};
  for (const m of markups) (byPage[m.pageId] ??= []).push(m);
  return { id: 'p', name: 'Job', pdfs: [], markups: byPage, pageMetadata: {}, createdAt: '', updatedAt: '', jobInfo };
}
