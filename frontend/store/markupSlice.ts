// Markup actions: every change of a markup goes through the commit step,
// which marks what the canvas must redraw and mirrors it into the core.
import { newUuid } from '../project/ids';
import type { Project } from '../project/projectTypes';
import { DEFAULT_PAGE_ID, isDegenerate, type Markup, type MarkupProperties, type Point } from '../model/markup';
import { deleteSelectedParts, moveOneVertex, moveSelectedParts, offsetMarkupPaths, type Offset } from '../model/markupEdits';
import type { ProjectSlice } from './projectSlice';
import { enterMode, leaveMode } from './interactionMode';
import type { SliceContext } from './storeTypes';

export const PASTE_OFFSET = 20;

/** A partial markup, or else a partial properties object. */
export type MarkupChange = Partial<Markup> | MarkupProperties;

const MARKUP_KEYS = ['paths', 'type', 'pageId', 'properties'];

export interface MarkupSlice {
  selectedMarkupIds: string[];
  selectedPointIndices: Record<string, number[]>;
  selectedShapeIndices: Record<string, number[]>;
  selectionRev: number;
  clipboard: Markup[] | null;
  pendingDeleteMarkupId: string | null;

  addMarkup(markup: Markup): void;
  updateMarkup(id: string, change: MarkupChange): void;
  deleteMarkup(id: string): void;
  setPendingDeleteMarkupId(id: string | null): void;
  confirmDeleteMarkup(): void;
  toggleMarkupVisibility(id: string): void;
  setSelectedMarkupIds(ids: string[]): void;
  setSelection(ids: string[], points?: Record<string, number[]>, shapes?: Record<string, number[]>): void;
  deleteSelection(): void;
  moveSelection(offset: Offset): void;
  moveVertex(id: string, pathIndex: number, pointIndex: number, offset: Offset): void;
  /** Opens a batch; the action type names it should undo or redo close it before its end. */
  startHistoryBatch(actionType?: string): void;
  endHistoryBatch(actionType: string): void;
  /** Cancels the innermost open batch: its recorded changes are taken back, and nothing is recorded. */
  bailHistoryBatch(): void;
  copySelection(): void;
  paste(): void;
  toggleCutoutMode(): void;
  startCutout(areaId: string): void;
  cancelCutout(): void;
  continueRecording(id: string): void;
  setRecordingMarkupId(id: string | null): void;
  /** Adds the page's legend, or deletes it when the page has one; either is one undo step. */
  toggleLegend(): void;
  hasLegendForPage(pageId: string): boolean;
}

interface Found {
  pageId: string;
  index: number;
  markup: Markup;
}

function listOf(project: Project, pageId: string): Markup[] {
  const list = project.markups?.[pageId];
  return Array.isArray(list) ? list : [];
}

/** The current page's list first, then the first list that holds the id. */
function findMarkup(project: Project, pageId: string, id: string): Found | null {
  const pages = [pageId, ...Object.keys(project.markups ?? {}).filter((p) => p !== pageId)];
  for (const page of pages) {
    const index = listOf(project, page).findIndex((m) => m.id === id);
    if (index >= 0) return { pageId: page, index, markup: listOf(project, page)[index] };
  }
  return null;
}

function withList(project: Project, pageId: string, list: Markup[]): Project {
  return { ...project, markups: { ...project.markups, [pageId]: list } };
}

function replaced(project: Project, found: Found, markup: Markup): Project {
  const list = [...listOf(project, found.pageId)];
  list[found.index] = markup;
  return withList(project, found.pageId, list);
}

function removed(project: Project, found: Found): Project {
  return withList(
    project,
    found.pageId,
    listOf(project, found.pageId).filter((_, i) => i !== found.index),
  );
}

function hasSubItems(markup: Markup): boolean {
  const subItems = markup.properties?.subItems;
  return Array.isArray(subItems) && subItems.length > 0;
}

function changedMarkup(old: Markup, change: MarkupChange): Markup {
  if (MARKUP_KEYS.some((key) => key in change)) {
    const partial = change as Partial<Markup>;
    const properties = partial.properties ? { ...old.properties, ...partial.properties } : old.properties;
    return { ...old, ...partial, properties };
  }
  return { ...old, properties: { ...old.properties, ...(change as MarkupProperties) } };
}

const clearedSelection = { selectedMarkupIds: [], selectedPointIndices: {}, selectedShapeIndices: {} };

const LEGEND_CORNERS: Point[] = [
  { x: 50, y: 50 },
  { x: 350, y: 50 },
  { x: 350, y: 450 },
  { x: 50, y: 450 },
];

export function createMarkupSlice(context: SliceContext): MarkupSlice {
  const { set, get, services } = context;
  const { history, notify } = services;
  const currentPage = () => get().currentPageId ?? DEFAULT_PAGE_ID;
  const commit: ProjectSlice['commitProjectChange'] = (...args) => get().commitProjectChange(...args);

  function removeFound(found: Found, actionType: string, extra?: Parameters<typeof commit>[2]): void {
    commit(actionType, (project) => removed(project, found), extra);
  }

  function replaceOnPage(found: Found, markup: Markup, actionType: string): void {
    commit(actionType, (project) => replaced(project, found, markup));
  }

  function foundOnPage(id: string): Found | null {
    const project = get().currentProject;
    if (!project) return null;
    const pageId = currentPage();
    const index = listOf(project, pageId).findIndex((m) => m.id === id);
    return index >= 0 ? { pageId, index, markup: listOf(project, pageId)[index] } : null;
  }

  function find(id: string): Found | null {
    const project = get().currentProject;
    return project ? findMarkup(project, currentPage(), id) : null;
  }

  function legendOn(pageId: string): Markup | undefined {
    const list = get().currentProject?.markups?.[pageId];
    return Array.isArray(list) ? list.find((m) => m.type === 'legend') : undefined;
  }

  return {
    selectedMarkupIds: [],
    selectedPointIndices: {},
    selectedShapeIndices: {},
    selectionRev: 0,
    clipboard: null,
    pendingDeleteMarkupId: null,

    addMarkup(markup) {
      if (!get().currentProject) return;
      const pageId = markup.pageId || DEFAULT_PAGE_ID;
      commit('addMarkup', (project) => withList(project, pageId, [...listOf(project, pageId), markup]));
    },

    updateMarkup(id, change) {
      const found = find(id);
      if (!found) return;
      const next = changedMarkup(found.markup, change);
      if ('paths' in change && isDegenerate(next.type, next.properties)) removeFound(found, 'deleteMarkup-auto');
      else replaceOnPage(found, next, 'updateMarkup');
    },

    deleteMarkup(id) {
      const found = find(id);
      if (!found) return;
      if (hasSubItems(found.markup)) set({ pendingDeleteMarkupId: id });
      else removeFound(found, 'deleteMarkup');
    },

    setPendingDeleteMarkupId(id) {
      set({ pendingDeleteMarkupId: id });
    },

    confirmDeleteMarkup() {
      const pending = get().pendingDeleteMarkupId;
      const found = pending ? find(pending) : null;
      if (!found) set({ pendingDeleteMarkupId: null });
      else removeFound(found, 'deleteMarkup', { pendingDeleteMarkupId: null });
    },

    toggleMarkupVisibility(id) {
      const found = find(id);
      if (!found) return;
      const markup = { ...found.markup, properties: { ...found.markup.properties, hidden: !found.markup.properties?.hidden } };
      commit('toggleVisibility', (project) => replaced(project, found, markup));
    },

    setSelectedMarkupIds(ids) {
      set((state) => ({ ...clearedSelection, selectedMarkupIds: ids, selectionRev: state.selectionRev + 1 }));
    },

    setSelection(ids, points = {}, shapes = {}) {
      set((state) => ({
        selectedMarkupIds: ids,
        selectedPointIndices: points,
        selectedShapeIndices: shapes,
        selectionRev: state.selectionRev + 1,
      }));
    },

    deleteSelection() {
      const state = get();
      const project = state.currentProject;
      if (!project || state.selectedMarkupIds.length === 0) return;
      const pageId = currentPage();
      const selected = new Set(state.selectedMarkupIds);
      let hiddenSkipped = 0;
      const list: Markup[] = [];
      for (const markup of listOf(project, pageId)) {
        if (!selected.has(markup.id)) list.push(markup);
        else if (markup.properties?.hidden === true) {
          hiddenSkipped++;
          list.push(markup);
        } else {
          const left = deleteSelectedParts(markup, state.selectedPointIndices[markup.id], state.selectedShapeIndices[markup.id]);
          if (left) list.push(left);
        }
      }
      if (hiddenSkipped > 0) notify.info(`${hiddenSkipped} hidden item${hiddenSkipped > 1 ? 's' : ''} skipped.`);
      commit('deleteSelection', (p) => withList(p, pageId, list), {
        ...clearedSelection,
        selectionRev: state.selectionRev + 1,
      });
    },

    moveSelection(offset) {
      const state = get();
      const project = state.currentProject;
      if (!project || state.selectedMarkupIds.length === 0) return;
      const pageId = currentPage();
      const selected = new Set(state.selectedMarkupIds);
      const list = listOf(project, pageId).map((markup) =>
        !selected.has(markup.id) || markup.properties?.hidden === true
          ? markup
          : moveSelectedParts(markup, offset, state.selectedPointIndices[markup.id], state.selectedShapeIndices[markup.id]),
      );
      commit('moveSelection', (p) => withList(p, pageId, list));
    },

    moveVertex(id, pathIndex, pointIndex, offset) {
      const found = foundOnPage(id);
      if (!found) return;
      const next = moveOneVertex(found.markup, pathIndex, pointIndex, offset);
      if (!next) return;
      if (isDegenerate(next.type, next.properties)) removeFound(found, 'deleteMarkup-auto');
      else replaceOnPage(found, next, 'moveVertex');
    },

    startHistoryBatch(actionType) {
      if (get().currentProject) history.startBatch(actionType);
    },

    endHistoryBatch(actionType) {
      const project = get().currentProject;
      if (project) history.endBatch(project, actionType);
    },

    bailHistoryBatch() {
      const project = get().currentProject;
      const restored = project ? history.cancelBatch(project) : null;
      if (restored) get().restoreProject(restored);
    },

    copySelection() {
      const { currentProject: project, selectedMarkupIds } = get();
      if (!project || selectedMarkupIds.length === 0) {
        set({ clipboard: null });
        return;
      }
      const selected = new Set(selectedMarkupIds);
      set({ clipboard: listOf(project, currentPage()).filter((m) => selected.has(m.id)) });
    },

    paste() {
      const { currentProject: project, clipboard, selectionRev } = get();
      if (!project || !clipboard) return;
      const pageId = currentPage();
      const copies: Markup[] = clipboard.map((m) => ({
        ...m,
        id: newUuid(),
        pageId,
        paths: offsetMarkupPaths(m.paths, { x: PASTE_OFFSET, y: PASTE_OFFSET }),
        properties: structuredClone(m.properties ?? {}),
      }));
      commit('paste', (p) => withList(p, pageId, [...listOf(p, pageId), ...copies]), {
        ...clearedSelection,
        // the next paste steps on from these copies, so that repeated pastes never stack on one spot
        clipboard: copies,
        selectedMarkupIds: copies.map((m) => m.id),
        selectionRev: selectionRev + 1,
      });
    },

    toggleCutoutMode() {
      const { activeTool, isCutoutMode } = get();
      if (activeTool === 'area' && !isCutoutMode) enterMode(context, { kind: 'cutout', parentId: null });
      else leaveMode(context, 'cutout');
    },

    startCutout(areaId) {
      enterMode(
        context,
        { kind: 'cutout', parentId: areaId },
        { ...clearedSelection, activeTool: 'area', selectedMarkupIds: [areaId], selectionRev: get().selectionRev + 1 },
      );
    },

    cancelCutout() {
      leaveMode(context, 'cutout');
    },

    continueRecording(id) {
      const found = foundOnPage(id);
      if (!found) return;
      const state = get();
      enterMode(
        context,
        { kind: 'recording', markupId: id },
        {
          ...clearedSelection,
          activeTool: found.markup.type as typeof state.activeTool,
          selectedMarkupIds: [id],
          selectionRev: state.selectionRev + 1,
          toolSessionId: state.toolSessionId + 1,
          lastActiveTool: state.activeTool === 'select' ? state.lastActiveTool : state.activeTool,
        },
      );
    },

    setRecordingMarkupId(id) {
      if (id) enterMode(context, { kind: 'recording', markupId: id });
      else leaveMode(context, 'recording');
    },

    toggleLegend() {
      const { currentProject, currentPageId, toolDefaults } = get();
      if (!currentProject || !currentPageId) return;
      const legend = legendOn(currentPageId);
      if (legend) {
        get().deleteMarkup(legend.id);
        return;
      }
      const defaults = toolDefaults.legend;
      get().addMarkup({
        id: newUuid(),
        type: 'legend',
        pageId: currentPageId,
        paths: [LEGEND_CORNERS.map((p) => ({ ...p }))],
        properties: {
          ...defaults,
          color: defaults.color ?? '#000000',
          backgroundColor: defaults.backgroundColor ?? '#ffff00',
          alpha: defaults.alpha ?? 0.9,
          hidden: false,
        },
      });
    },

    hasLegendForPage: (pageId) => legendOn(pageId) !== undefined,
  };
}
