// Which markup a press adds to: the one already being drawn on this page,
// the recorded one (continued onto this page when it lives on another), or
// a new one with the tool's defaults.
import type { StoreApi } from 'zustand';
import { newUuid } from '../../project/ids';
import type { Project } from '../../project/projectTypes';
import { DEFAULT_PAGE_ID, type Markup, type MarkupProperties, type MarkupType } from '../../model/markup';
import type { AppState } from '../../store/storeTypes';
import type { DrawingToolId } from './shapes';

export function currentPageOf(state: AppState): string {
  return state.currentPageId ?? DEFAULT_PAGE_ID;
}

export function markupOnPage(project: Project | null, pageId: string, id: string | null): Markup | null {
  if (!project || !id) return null;
  const list = project.markups?.[pageId];
  return (Array.isArray(list) ? list.find((m) => m.id === id) : undefined) ?? null;
}

export function markupAnywhere(project: Project | null, id: string | null): Markup | null {
  if (!project || !id) return null;
  for (const list of Object.values(project.markups ?? {})) {
    const found = Array.isArray(list) ? list.find((m) => m.id === id) : undefined;
    if (found) return found;
  }
  return null;
}

export function newMarkupRecord(type: MarkupType, pageId: string, defaults: MarkupProperties | undefined): Markup {
  return { id: newUuid(), type, pageId, paths: [], properties: structuredClone(defaults ?? {}) };
}

/** The same measurement on another page: the chain's group, and nothing measured yet. */
export function continuationOf(source: Markup, pageId: string): Markup {
  const properties: MarkupProperties = structuredClone(source.properties ?? {});
  properties.recordingGroupId = typeof properties.recordingGroupId === 'string' ? properties.recordingGroupId : source.id;
  if (source.type === 'count') properties.count = 0;
  if (source.type === 'area') {
    properties.value = 0;
    properties.holeIndices = [];
  }
  if (source.type === 'linear' || source.type === 'segment') properties.value = 0;
  return { id: newUuid(), type: source.type, pageId, paths: [], properties };
}

/** Adds a markup that becomes the only selection. */
function addSelected(store: StoreApi<AppState>, markup: Markup): string {
  const state = store.getState();
  state.addMarkup(markup);
  state.setSelectedMarkupIds([markup.id]);
  return markup.id;
}

/** Continues the recorded markup onto the current page, when it is found with the tool's type. */
function continueRecorded(store: StoreApi<AppState>, type: MarkupType, recordedId: string): string | null {
  const state = store.getState();
  const source = markupAnywhere(state.currentProject, recordedId);
  if (!source || source.type !== type) return null;
  const id = addSelected(store, continuationOf(source, currentPageOf(state)));
  store.getState().setRecordingMarkupId(id);
  return id;
}

/** The id of the markup a press of the tool adds to, or null without a project. */
export function chooseMarkup(store: StoreApi<AppState>, type: DrawingToolId, activeId: string | null): string | null {
  const state = store.getState();
  const project = state.currentProject;
  if (!project) return null;
  const pageId = currentPageOf(state);
  if (markupOnPage(project, pageId, activeId)) return activeId;
  if (activeId && activeId === state.recordingMarkupId) {
    const continued = continueRecorded(store, type, activeId);
    if (continued) return continued;
    state.setRecordingMarkupId(null);
  }
  const recorded = store.getState().recordingMarkupId;
  if (recorded) {
    if (markupOnPage(project, pageId, recorded)) return recorded;
    const continued = continueRecorded(store, type, recorded);
    if (continued) return continued;
  }
  return addSelected(store, newMarkupRecord(type, pageId, state.toolDefaults[type]));
}
