// What the window shows: the sidebar's view, the panels and dialogs that are
// open, and the groups expanded in the estimate and the markup table.
import type { SliceContext } from './storeTypes';

export type SidebarView = 'projects' | 'pages' | 'tools' | 'properties' | 'templates' | 'estimates' | null;

/** Templates are being chosen for the selected markups of this tool type. */
export interface TemplateApplyMode {
  type: 'selection';
  toolType: string;
}

/** Every group expanded, or each group's state (a group not named is expanded). */
export type GroupsExpanded = true | Record<string, boolean>;

export interface PanelsSlice {
  sidebarView: SidebarView;
  sidebarCollapsed: boolean;
  bottomPanelOpen: boolean;
  showWelcomeModal: boolean;
  /** The title bar shows the search panel in place of its search button. */
  isSearchOpen: boolean;
  isHelpGuideOpen: boolean;
  showNewProjectWizard: boolean;
  showScaleRequiredWarning: boolean;
  highlightScaleSelector: boolean;
  /** The scale selector's menu is shown; the scale gate's "Set Scale" opens it. */
  isScaleMenuOpen: boolean;
  isPropertiesEditing: boolean;
  templateApplyMode: TemplateApplyMode | null;
  estimateGroupsExpanded: GroupsExpanded;
  markupListGroupsExpanded: GroupsExpanded;

  setSidebarView(view: SidebarView): void;
  toggleSidebar(): void;
  toggleBottomPanel(): void;
  setShowWelcomeModal(on: boolean): void;
  setIsSearchOpen(open: boolean): void;
  setIsHelpGuideOpen(open: boolean): void;
  setShowNewProjectWizard(on: boolean): void;
  dismissScaleRequiredWarning(): void;
  setHighlightScaleSelector(on: boolean): void;
  setIsScaleMenuOpen(open: boolean): void;
  setTemplateApplyMode(mode: TemplateApplyMode | null): void;
  setEstimateGroupsExpanded(expanded: GroupsExpanded): void;
  setMarkupListGroupsExpanded(expanded: GroupsExpanded): void;
  setIsPropertiesEditing(on: boolean): void;
}

export function createPanelsSlice({ set }: SliceContext): PanelsSlice {
  return {
    sidebarView: 'tools',
    sidebarCollapsed: false,
    bottomPanelOpen: true,
    showWelcomeModal: false,
    isSearchOpen: false,
    isHelpGuideOpen: false,
    showNewProjectWizard: false,
    showScaleRequiredWarning: false,
    highlightScaleSelector: false,
    isScaleMenuOpen: false,
    isPropertiesEditing: false,
    templateApplyMode: null,
    estimateGroupsExpanded: true,
    markupListGroupsExpanded: true,

    setSidebarView: (view) => set({ sidebarView: view }),
    toggleSidebar: () => set((state) => ({ sidebarCollapsed: !state.sidebarCollapsed })),
    toggleBottomPanel: () => set((state) => ({ bottomPanelOpen: !state.bottomPanelOpen })),
    setShowWelcomeModal: (on) => set({ showWelcomeModal: on }),
    setIsSearchOpen: (open) => set({ isSearchOpen: open }),
    setIsHelpGuideOpen: (open) => set({ isHelpGuideOpen: open }),
    setShowNewProjectWizard: (on) => set({ showNewProjectWizard: on }),
    dismissScaleRequiredWarning: () => set({ showScaleRequiredWarning: false }),
    setHighlightScaleSelector: (on) => set({ highlightScaleSelector: on }),
    setIsScaleMenuOpen: (open) => set({ isScaleMenuOpen: open }),
    setTemplateApplyMode: (mode) => set({ templateApplyMode: mode }),
    setEstimateGroupsExpanded: (expanded) => set({ estimateGroupsExpanded: expanded }),
    setMarkupListGroupsExpanded: (expanded) => set({ markupListGroupsExpanded: expanded }),
    setIsPropertiesEditing: (on) => set({ isPropertiesEditing: on }),
  };
}
