// The tools and the interaction modes that own the canvas, and what they
// draw over the page (search hits, the batch-rename region). Never under
// undo; the preferences, panels, automatic count review and compare overlay
// are slices of their own.
import type { HitQuad } from '../platform/coreCommands';
import { debugLog } from '../platform/debug';
import { isUsableScale } from '../model/presets';
import { enterMode, leaveMode, modeFlags, NO_MODE, type ModeFlags } from './interactionMode';
import type { SliceContext } from './storeTypes';
import type { ToolId } from './toolDefaults';
import type { Box } from '../project/rect';

/** A hit box of a text search, drawn on the page. */
export type SearchHighlight = HitQuad;

export const SCALE_REQUIRED_TOOLS: readonly ToolId[] = ['segment', 'linear', 'area', 'count'];

export interface UiSlice extends ModeFlags {
  activeTool: ToolId;
  lastActiveTool: ToolId;
  toolSessionId: number;
  /** Bumped when a document's file changed on disk, so its pages on screen are drawn afresh. */
  documentRevisions: Record<string, number>;
  searchHighlights: SearchHighlight[];
  batchRenameRegion: Box | null;

  setActiveTool(tool: ToolId): void;
  updateToolDefault(tool: ToolId, patch: Record<string, unknown>): void;
  setIsCalibrating(on: boolean): void;
  markDocumentChanged(docId: string): void;
  setSearchHighlights(highlights: SearchHighlight[]): void;
  clearSearchHighlights(): void;
  setBatchRenameRegion(region: Box | null): void;
  setIsBatchRenameActive(on: boolean): void;
}

export function createUiSlice(context: SliceContext): UiSlice {
  const { set, get } = context;
  return {
    ...modeFlags(NO_MODE),
    activeTool: 'select',
    lastActiveTool: 'select',
    toolSessionId: 0,
    documentRevisions: {},
    searchHighlights: [],
    batchRenameRegion: null,

    setActiveTool(tool) {
      debugLog('[setActiveTool] Tool:', tool, SCALE_REQUIRED_TOOLS);
      const { currentProject, currentPageId } = get();
      if (SCALE_REQUIRED_TOOLS.includes(tool)) {
        const scale = currentPageId ? currentProject?.pageMetadata?.[currentPageId]?.scale : undefined;
        debugLog('[setActiveTool] Scale check - pageId:', currentPageId, scale);
        if (!isUsableScale(scale)) {
          debugLog('[setActiveTool] No scale set! Showing warning dialog.');
          set({ showScaleRequiredWarning: true });
          return;
        }
      }
      leaveMode(context, 'recording', 'batchRename', 'autoCount');
      // a cut-out is drawn with the area tool: another tool ends it
      if (tool !== get().activeTool) leaveMode(context, 'cutout');
      set((state) => ({
        activeTool: tool,
        lastActiveTool: state.activeTool === 'select' ? state.lastActiveTool : state.activeTool,
      }));
    },

    updateToolDefault(tool, patch) {
      set((state) => ({ toolDefaults: { ...state.toolDefaults, [tool]: { ...state.toolDefaults[tool], ...patch } } }));
    },

    setIsCalibrating(on) {
      if (on) enterMode(context, { kind: 'calibrating' });
      else leaveMode(context, 'calibrating');
    },

    markDocumentChanged: (docId) => set((s) => ({ documentRevisions: { ...s.documentRevisions, [docId]: (s.documentRevisions[docId] ?? 0) + 1 } })),
    setSearchHighlights: (highlights) => set({ searchHighlights: highlights }),
    clearSearchHighlights: () => set({ searchHighlights: [] }),
    setBatchRenameRegion: (region) => set({ batchRenameRegion: region }),

    setIsBatchRenameActive(on) {
      if (on) enterMode(context, { kind: 'batchRename' }, { batchRenameRegion: null });
      else leaveMode(context, 'batchRename');
    },
  };
}
