// The sidebar: the icon rail with its views, and the resizable panel that
// shows the chosen view.
import { Calculator, ChevronsLeft, ChevronsRight, Files, House, LayoutGrid, LayoutTemplate, SlidersHorizontal, X, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useAppStore } from '../../store/appStore';
import type { SidebarView } from '../../store/panelsSlice';
import { ActionButton, ICON_SIZE } from '../../ui/ActionButton';
import { appActions } from '../actions/appActions';
import { PropertiesPanel } from '../../items/PropertiesPanel';
import { TemplateCategoryList } from '../../items/templates/TemplateCategoryList';
import { PageList } from '../../panels/PageList';
import { ProductMark } from './ProductLogo';
import { PagesHeader } from '../../panels/PagesHeader';
import { clampSidebarWidth, SIDEBAR_MIN_EDITING_WIDTH, SIDEBAR_START_WIDTH } from './layoutBounds';
import { followPointerDrag } from './pointerDrag';
import { ProjectList } from './ProjectList';
import { SettingsMenu } from './SettingsMenu';

type View = Exclude<SidebarView, null>;

const VIEWS: { id: View; label: string; icon: LucideIcon }[] = [
  { id: 'projects', label: 'Projects', icon: House },
  { id: 'pages', label: 'Pages', icon: Files },
  { id: 'tools', label: 'Tools', icon: LayoutGrid },
  { id: 'properties', label: 'Properties', icon: SlidersHorizontal },
  { id: 'templates', label: 'Templates', icon: LayoutTemplate },
  { id: 'estimates', label: 'Estimates', icon: Calculator },
];

// The palette leaves the ruler to the title bar.
const PALETTE = [
  { group: 'Select', actions: ['tool.select'] },
  { group: 'Measure', actions: ['tool.segment', 'tool.linear', 'tool.area', 'tool.count'] },
  { group: 'Annotate', actions: ['tool.note', 'tool.draw', 'tool.highlight'] },
].map(({ group, actions }) => ({ group, actions: actions.map(appActions.get) }));

/** Pressing a view's icon expands the sidebar; pressing the current one closes the panel. */
export function nextSidebarView(current: SidebarView, collapsed: boolean, pressed: View): SidebarView {
  return !collapsed && current === pressed ? null : pressed;
}

function ToolPalette() {
  return (
    <div className="tool-palette">
      {PALETTE.map(({ group, actions }) => (
        <section key={group}>
          <h3 className="panel-subheading">{group}</h3>
          <div className="tool-grid">
            {actions.map((action) => (
              <ActionButton key={action.id} action={action} withLabel />
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}

function PanelContent({ view }: { view: View }) {
  const hasPdfs = useAppStore((s) => (s.currentProject?.pdfs.length ?? 0) > 0);
  switch (view) {
    case 'tools':
      return <ToolPalette />;
    case 'projects':
      return <ProjectList />;
    case 'pages':
      return hasPdfs ? <PageList /> : <p className="panel-empty">No PDFs uploaded yet.</p>;
    case 'properties':
      return <PropertiesPanel />;
    case 'templates':
      return <TemplateCategoryList />;
    default:
      return null;
  }
}

function useSidebarBehaviour() {
  const selectionCount = useAppStore((s) => s.selectedMarkupIds.length);
  const activeTool = useAppStore((s) => s.activeTool);
  const setSidebarView = useAppStore((s) => s.setSidebarView);
  useEffect(() => {
    if (selectionCount > 0) setSidebarView('properties');
  }, [selectionCount, setSidebarView]);
  const firstTool = useRef(true);
  useEffect(() => {
    if (firstTool.current) {
      firstTool.current = false;
      return;
    }
    if (activeTool !== 'select') setSidebarView('properties');
  }, [activeTool, setSidebarView]);
  useEffect(() => {
    void useAppStore
      .getState()
      .refreshProjects()
      .catch((error) => console.error('[Sidebar] refreshProjects failed:', error));
  }, []);
}

export function Sidebar() {
  const view = useAppStore((s) => s.sidebarView);
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  const editing = useAppStore((s) => s.isPropertiesEditing);
  const { setSidebarView, toggleSidebar } = useAppStore.getState();
  const [width, setWidth] = useState(SIDEBAR_START_WIDTH);
  const [resizing, setResizing] = useState(false);
  useSidebarBehaviour();

  const editingProperties = editing && view === 'properties';
  useEffect(() => {
    if (editingProperties) setWidth((w) => Math.max(w, SIDEBAR_MIN_EDITING_WIDTH));
  }, [editingProperties]);

  function press(pressed: View) {
    const next = nextSidebarView(view, collapsed, pressed);
    if (collapsed) toggleSidebar();
    setSidebarView(next);
  }

  function startResize(event: ReactPointerEvent) {
    event.preventDefault();
    setResizing(true);
    followPointerDrag(
      (e) => setWidth(clampSidebarWidth(e.clientX, editingProperties)),
      () => setResizing(false),
    );
  }

  const label = VIEWS.find((v) => v.id === view)?.label;
  return (
    <aside className={`sidebar${resizing ? ' resizing-x' : ''}`}>
      <nav className="icon-rail" aria-label="Sidebar">
        <div className="rail-logo" role="img" aria-label="Brevantile">
          <ProductMark size={32} />
        </div>
        {VIEWS.map((v) => (
          <button
            key={v.id}
            type="button"
            className="icon-button"
            title={v.label}
            aria-label={v.label}
            aria-pressed={!collapsed && view === v.id}
            onClick={() => press(v.id)}
          >
            <v.icon size={ICON_SIZE} aria-hidden="true" />
          </button>
        ))}
        <div className="rail-bottom">
          <SettingsMenu />
          <button
            type="button"
            className="icon-button"
            title={collapsed ? 'Expand Sidebar' : 'Collapse Sidebar'}
            aria-label={collapsed ? 'Expand Sidebar' : 'Collapse Sidebar'}
            onClick={toggleSidebar}
          >
            {collapsed ? <ChevronsRight size={ICON_SIZE} aria-hidden="true" /> : <ChevronsLeft size={ICON_SIZE} aria-hidden="true" />}
          </button>
        </div>
      </nav>
      {view && !collapsed && (
        <section className="side-panel" style={{ width }} aria-label={label}>
          <header className="panel-header">
            <h2 className="panel-title">{label}</h2>
            {view === 'pages' && <PagesHeader />}
            <button type="button" className="icon-button" title="Close Sidebar" aria-label="Close Sidebar" onClick={toggleSidebar}>
              <X size={ICON_SIZE} aria-hidden="true" />
            </button>
          </header>
          <div className="panel-body">
            <PanelContent view={view} />
          </div>
          <div className="resize-handle-x" onPointerDown={startResize} role="separator" aria-orientation="vertical" />
        </section>
      )}
    </aside>
  );
}
