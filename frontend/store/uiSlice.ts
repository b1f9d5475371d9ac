// Interface state that is never under undo: tools, layout, modes,
// preferences and the comparison overlay.
import { debugLog } from '../platform/debug';
import { newUuid } from '../project/ids';
import { isUsableScale } from '../model/presets';
import type { Point } from '../model/geometry';
import { INITIAL_COMPARE, IDENTITY, recordAlignmentPoint, type AlignmentMode, type CompareState } from './compare';
import { enterMode, leaveMode, modeFlags, NO_MODE, type ModeFlags } from './interactionMode';
import type { Markup } from '../model/markup';
import { loadPreferences, savePreferences, type Preferences } from './preferences';
import type { SliceContext } from './storeTypes';
import { buildToolDefaults, withMeasurementSystem, type ToolDefaults, type ToolId } from './toolDefaults';
import type { MeasurementSystem } from '../model/units';

export type SidebarView = 'projects' | 'pages' | 'tools' | 'properties' | 'templates' | 'estimates' | null;

/** Templates are being chosen for the selected markups of this tool type. */
export interface TemplateApplyMode {
  type: 'selection';
  toolType: string;
}

/** Every group expanded, or each group's state (a group not named is expanded). */
export type GroupsExpanded = true | Record<string, boolean>;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface SearchHighlight {
  ul: [number, number];
  ur: [number, number];
  lr: [number, number];
  ll: [number, number];
}

export interface AutoCountCandidate {
  id: string;
  pageId: string;
  center: Point;
  bbox: Rect;
  score: number;
  status: 'accepted' | 'low' | 'rejected';
  manual?: boolean;
  userModified?: boolean;
}

export const SCALE_REQUIRED_TOOLS: readonly ToolId[] = ['segment', 'linear', 'area', 'count'];
export const DEFAULT_AUTO_COUNT_THRESHOLD = 0.78;
const LEGEND_CORNERS: Point[] = [
  { x: 50, y: 50 },
  { x: 350, y: 50 },
  { x: 350, y: 450 },
  { x: 50, y: 450 },
];

export interface UiSlice extends ModeFlags {
  activeTool: ToolId;
  lastActiveTool: ToolId;
  toolSessionId: number;
  toolDefaults: ToolDefaults;
  preferences: Preferences;
  sidebarView: SidebarView;
  sidebarCollapsed: boolean;
  bottomPanelOpen: boolean;
  showWelcomeModal: boolean;
  /** The title bar shows the search panel in place of its search button. */
  isSearchOpen: boolean;
  isHelpGuideOpen: boolean;
  /** Bumped when a document's file changed on disk, so its pages on screen are drawn afresh. */
  documentRevisions: Record<string, number>;
  showNewProjectWizard: boolean;
  showScaleRequiredWarning: boolean;
  highlightScaleSelector: boolean;
  /** The scale selector's menu is shown; the scale gate's "Set Scale" opens it. */
  isScaleMenuOpen: boolean;
  searchHighlights: SearchHighlight[];
  batchRenameRegion: Rect | null;
  autoCountRegion: Rect | null;
  autoCountTargetMarkupId: string | null;
  autoCountCandidates: AutoCountCandidate[];
  autoCountThreshold: number;
  isPropertiesEditing: boolean;
  templateApplyMode: TemplateApplyMode | null;
  estimateGroupsExpanded: GroupsExpanded;
  markupListGroupsExpanded: GroupsExpanded;
  compare: CompareState;

  setActiveTool(tool: ToolId): void;
  updateToolDefault(tool: ToolId, patch: Record<string, unknown>): void;
  setIsCalibrating(on: boolean): void;

  setMeasurementSystem(system: MeasurementSystem): void;
  setPageViewMode(mode: Preferences['pageViewMode']): void;
  setThumbnailSize(size: number): void;
  setShowHelpGuideOnStartup(on: boolean): void;
  setSnapEnabled(on: boolean): void;
  toggleSnapEnabled(): void;
  setPdfMonochrome(on: boolean): void;
  togglePdfMonochrome(): void;
  setCompanyInfo(info: unknown): void;

  setSidebarView(view: SidebarView): void;
  toggleSidebar(): void;
  toggleBottomPanel(): void;
  setShowWelcomeModal(on: boolean): void;
  setIsSearchOpen(open: boolean): void;
  setIsHelpGuideOpen(open: boolean): void;
  markDocumentChanged(docId: string): void;
  setShowNewProjectWizard(on: boolean): void;
  dismissScaleRequiredWarning(): void;
  setHighlightScaleSelector(on: boolean): void;
  setIsScaleMenuOpen(open: boolean): void;
  setTemplateApplyMode(mode: TemplateApplyMode | null): void;
  setEstimateGroupsExpanded(expanded: GroupsExpanded): void;
  setMarkupListGroupsExpanded(expanded: GroupsExpanded): void;
  setIsPropertiesEditing(on: boolean): void;
  setSearchHighlights(highlights: SearchHighlight[]): void;
  clearSearchHighlights(): void;
  setBatchRenameRegion(region: Rect | null): void;
  setAutoCountRegion(region: Rect | null): void;
  setAutoCountCandidates(candidates: AutoCountCandidate[]): void;
  setAutoCountThreshold(threshold: number): void;
  addAutoCountCandidate(candidate: AutoCountCandidate): void;
  updateAutoCountCandidate(id: string, change: Partial<AutoCountCandidate>): void;

  setIsBatchRenameActive(on: boolean): void;
  startAutoCount(targetMarkupId?: string | null): void;
  clearAutoCount(): void;
  toggleLegend(): void;
  hasLegendForPage(pageId: string): boolean;

  startCompare(targetPageId?: string): void;
  stopCompare(): void;
  setCompareTargetPage(pageId: string): void;
  setCompareOpacity(opacity: number): void;
  setCompareLayerVisibility(layer: 'base' | 'overlay', visible: boolean): void;
  setCompareAlignmentMode(mode: AlignmentMode): void;
  resetCompareAlignment(): void;
  nudgeCompare(offset: Point): void;
  recordCompareAlignmentPoint(point: Point): void;
}

const alignmentReset: Partial<CompareState> = { alignmentMode: 'page', transform: IDENTITY, pointPairs: [], pendingPoint: null };

export function createUiSlice(context: SliceContext): UiSlice {
  const { set, get, services } = context;
  const preferences = loadPreferences(services.storage);

  function setPreference<K extends keyof Preferences>(key: K, value: Preferences[K], extra = {}): void {
    const next = { ...get().preferences, [key]: value };
    savePreferences(services.storage, next);
    set({ ...extra, preferences: next });
  }

  function updateCompare(change: Partial<CompareState>): void {
    set((state) => ({ compare: { ...state.compare, ...change } }));
  }

  function legendOn(pageId: string): Markup | undefined {
    const list = get().currentProject?.markups?.[pageId];
    return Array.isArray(list) ? list.find((m) => m.type === 'legend') : undefined;
  }

  /** The first visible page, documents and pages in order, other than the current one. */
  function otherPage(): string | null {
    const { currentProject, currentPageId } = get();
    for (const pdf of currentProject?.pdfs ?? []) {
      const hidden = new Set(pdf.deletedPageIndices ?? []);
      for (let i = 0; i < pdf.pageCount; i++) {
        const pageId = `${pdf.id}:${i}`;
        if (!hidden.has(i) && pageId !== currentPageId) return pageId;
      }
    }
    return null;
  }

  return {
    ...modeFlags(NO_MODE),
    activeTool: 'select',
    lastActiveTool: 'select',
    toolSessionId: 0,
    toolDefaults: buildToolDefaults(preferences.measurementSystem),
    preferences,
    sidebarView: 'tools',
    sidebarCollapsed: false,
    bottomPanelOpen: true,
    showWelcomeModal: false,
    isSearchOpen: false,
    isHelpGuideOpen: false,
    documentRevisions: {},
    showNewProjectWizard: false,
    showScaleRequiredWarning: false,
    highlightScaleSelector: false,
    isScaleMenuOpen: false,
    searchHighlights: [],
    batchRenameRegion: null,
    autoCountRegion: null,
    autoCountTargetMarkupId: null,
    autoCountCandidates: [],
    autoCountThreshold: DEFAULT_AUTO_COUNT_THRESHOLD,
    isPropertiesEditing: false,
    templateApplyMode: null,
    estimateGroupsExpanded: true,
    markupListGroupsExpanded: true,
    compare: INITIAL_COMPARE,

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

    setMeasurementSystem(system) {
      setPreference('measurementSystem', system, { toolDefaults: withMeasurementSystem(get().toolDefaults, system) });
    },
    setPageViewMode: (mode) => setPreference('pageViewMode', mode),
    setThumbnailSize: (size) => setPreference('thumbnailSize', size),
    setShowHelpGuideOnStartup: (on) => setPreference('showHelpGuideOnStartup', on),
    setSnapEnabled: (on) => setPreference('snapEnabled', on),
    toggleSnapEnabled: () => setPreference('snapEnabled', !get().preferences.snapEnabled),
    setPdfMonochrome: (on) => setPreference('pdfMonochrome', on),
    togglePdfMonochrome: () => setPreference('pdfMonochrome', !get().preferences.pdfMonochrome),
    setCompanyInfo: (info) => setPreference('companyInfo', info),

    setSidebarView: (view) => set({ sidebarView: view }),
    toggleSidebar: () => set((state) => ({ sidebarCollapsed: !state.sidebarCollapsed })),
    toggleBottomPanel: () => set((state) => ({ bottomPanelOpen: !state.bottomPanelOpen })),
    setShowWelcomeModal: (on) => set({ showWelcomeModal: on }),
    setIsSearchOpen: (open) => set({ isSearchOpen: open }),
    setIsHelpGuideOpen: (open) => set({ isHelpGuideOpen: open }),
    markDocumentChanged: (docId) => set((s) => ({ documentRevisions: { ...s.documentRevisions, [docId]: (s.documentRevisions[docId] ?? 0) + 1 } })),
    setShowNewProjectWizard: (on) => set({ showNewProjectWizard: on }),
    dismissScaleRequiredWarning: () => set({ showScaleRequiredWarning: false }),
    setHighlightScaleSelector: (on) => set({ highlightScaleSelector: on }),
    setIsScaleMenuOpen: (open) => set({ isScaleMenuOpen: open }),
    setTemplateApplyMode: (mode) => set({ templateApplyMode: mode }),
    setEstimateGroupsExpanded: (expanded) => set({ estimateGroupsExpanded: expanded }),
    setMarkupListGroupsExpanded: (expanded) => set({ markupListGroupsExpanded: expanded }),
    setIsPropertiesEditing: (on) => set({ isPropertiesEditing: on }),
    setSearchHighlights: (highlights) => set({ searchHighlights: highlights }),
    clearSearchHighlights: () => set({ searchHighlights: [] }),
    setBatchRenameRegion: (region) => set({ batchRenameRegion: region }),
    setAutoCountRegion: (region) => set({ autoCountRegion: region }),
    setAutoCountCandidates: (candidates) => set({ autoCountCandidates: candidates }),
    setAutoCountThreshold: (threshold) => set({ autoCountThreshold: threshold }),
    addAutoCountCandidate: (candidate) => set((state) => ({ autoCountCandidates: [...state.autoCountCandidates, candidate] })),
    updateAutoCountCandidate(id, change) {
      set((state) => ({
        autoCountCandidates: state.autoCountCandidates.map((c) => (c.id === id ? { ...c, ...change } : c)),
      }));
    },

    setIsBatchRenameActive(on) {
      if (on) enterMode(context, { kind: 'batchRename' }, { batchRenameRegion: null });
      else leaveMode(context, 'batchRename');
    },

    startAutoCount(targetMarkupId = null) {
      enterMode(
        context,
        { kind: 'autoCount' },
        {
          autoCountRegion: null,
          autoCountCandidates: [],
          autoCountTargetMarkupId: targetMarkupId,
          autoCountThreshold: DEFAULT_AUTO_COUNT_THRESHOLD,
        },
      );
    },

    clearAutoCount() {
      leaveMode(context, 'autoCount');
      set({ autoCountRegion: null, autoCountCandidates: [], autoCountTargetMarkupId: null, autoCountThreshold: DEFAULT_AUTO_COUNT_THRESHOLD });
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

    startCompare(targetPageId) {
      const targetPage = targetPageId ?? otherPage();
      enterMode(context, { kind: 'compare' }, { activeTool: 'select' });
      updateCompare({ targetPageId: targetPage, ...alignmentReset });
    },

    stopCompare() {
      leaveMode(context, 'compare');
    },

    setCompareTargetPage(pageId) {
      updateCompare({ targetPageId: pageId, ...alignmentReset });
    },

    setCompareOpacity(opacity) {
      updateCompare({ opacity: Math.min(1, Math.max(0.2, opacity)) });
    },

    setCompareLayerVisibility(layer, visible) {
      updateCompare(layer === 'base' ? { showBase: visible } : { showOverlay: visible });
    },

    setCompareAlignmentMode(mode) {
      const change: Partial<CompareState> =
        mode === 'points'
          ? { alignmentMode: mode, transform: IDENTITY, pointPairs: [], pendingPoint: { step: 'base', index: 0 } }
          : mode === 'page'
            ? { alignmentMode: mode, transform: IDENTITY, pendingPoint: null }
            : { alignmentMode: mode, pendingPoint: null };
      leaveMode(context, 'recording', 'batchRename', 'autoCount');
      set({ activeTool: 'select' });
      updateCompare(change);
    },

    resetCompareAlignment() {
      updateCompare(alignmentReset);
    },

    nudgeCompare(offset) {
      const { compare } = get();
      updateCompare({
        transform: { ...compare.transform, tx: compare.transform.tx + offset.x, ty: compare.transform.ty + offset.y },
        alignmentMode: compare.alignmentMode === 'page' ? 'drag' : compare.alignmentMode,
        pendingPoint: compare.alignmentMode === 'points' ? compare.pendingPoint : null,
      });
    },

    recordCompareAlignmentPoint(point) {
      set((state) => ({ compare: recordAlignmentPoint(state.compare, point) }));
    },
  };
}
