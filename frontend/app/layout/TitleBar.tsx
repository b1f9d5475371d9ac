// The title bar the interface draws itself: project actions, tools and
// toggles, and the window buttons. All but the central group moves the window.
import type { MouseEvent } from 'react';
import { toast } from '../notices';
import { appWindow } from '../platform';
import { useAppStore } from '../../store/appStore';
import type { ToolId } from '../../store/toolDefaults';
import { LocalProjectStore } from '../../project/localProjectStore';
import { setTheme, useTheme } from './theme';

const TOOLS: { id: ToolId; label: string; glyph: string }[] = [
  { id: 'select', label: 'Select', glyph: '↖' },
  { id: 'segment', label: 'Segment', glyph: '╱' },
  { id: 'linear', label: 'Linear', glyph: '⟋' },
  { id: 'area', label: 'Area', glyph: '▱' },
  { id: 'ruler', label: 'Ruler', glyph: '⊢' },
  { id: 'count', label: 'Count', glyph: '#' },
  { id: 'note', label: 'Note', glyph: '✎' },
  { id: 'draw', label: 'Draw', glyph: '~' },
  { id: 'highlight', label: 'Highlight', glyph: '▌' },
];

function logFailure(step: string) {
  return (error: unknown) => console.error(`[TitleBar] ${step} failed:`, error);
}

/** A change made just before closing must reach the disk first. */
export async function closeWindow(): Promise<void> {
  try {
    await LocalProjectStore.getInstance().flush();
  } catch (error) {
    console.error('[TitleBar] Flushing the project store failed:', error);
  }
  await appWindow.close().catch(logFailure('close'));
}

export async function saveFromTitleBar(): Promise<void> {
  const state = useAppStore.getState();
  try {
    const saved = state.projectFilePath ? await state.saveProjectToFile() : await state.saveProjectAs();
    if (saved) toast.success('Project saved!');
  } catch (error) {
    console.error('[TitleBar] Save failed:', error);
    toast.error('Failed to save project');
  }
}

function onDragRegionPress(event: MouseEvent) {
  if (event.button !== 0 || (event.target as HTMLElement).closest('button, input, [data-no-drag]')) return;
  if (event.detail === 2) void appWindow.internalToggleMaximize().catch(logFailure('maximize'));
  else void appWindow.startDragging().catch(logFailure('drag'));
}

export function TitleBar() {
  const project = useAppStore((s) => s.currentProject);
  const pageId = useAppStore((s) => s.currentPageId);
  const activeTool = useAppStore((s) => s.activeTool);
  const snap = useAppStore((s) => s.preferences.snapEnabled);
  const mono = useAppStore((s) => s.preferences.pdfMonochrome);
  const comparing = useAppStore((s) => s.compare.active);
  const hasLegend = useAppStore((s) => (s.currentPageId ? s.hasLegendForPage(s.currentPageId) : false));
  const actions = useAppStore.getState();
  const { resolved } = useTheme();
  const noPage = !project || !pageId;

  return (
    <header className="titlebar" onMouseDown={onDragRegionPress}>
      <div className="titlebar-group">
        <button type="button" className="icon-button" title="Save Project" aria-label="Save Project" disabled={!project} onClick={() => void saveFromTitleBar()}>
          ↓
        </button>
        <button type="button" className="icon-button" title="Projects" aria-label="Projects" onClick={() => actions.setShowWelcomeModal(true)}>
          ⌂
        </button>
        <button type="button" className="icon-button" title="Help Guide" aria-label="Help Guide">
          ?
        </button>
        <button
          type="button"
          className="icon-button"
          title="Toggle Theme (D)"
          aria-label="Toggle Theme (D)"
          onClick={() => setTheme(resolved === 'dark' ? 'light' : 'dark')}
        >
          {resolved === 'dark' ? '☀' : '☾'}
        </button>
      </div>
      <div className="titlebar-tools" data-no-drag>
        {TOOLS.map((tool) => (
          <button
            key={tool.id}
            type="button"
            className="icon-button"
            title={tool.label}
            aria-label={tool.label}
            aria-pressed={activeTool === tool.id}
            onClick={() => actions.setActiveTool(tool.id)}
          >
            {tool.glyph}
          </button>
        ))}
        <span className="titlebar-separator" />
        <button type="button" className="icon-button" title="Toggle Legend" aria-label="Toggle Legend" aria-pressed={hasLegend} disabled={!project} onClick={() => actions.toggleLegend()}>
          ☷
        </button>
        <button
          type="button"
          className="icon-button"
          title={`Snap to point: ${snap ? 'ON' : 'OFF'} (S)`}
          aria-label={`Snap to point: ${snap ? 'ON' : 'OFF'} (S)`}
          aria-pressed={snap}
          onClick={() => actions.toggleSnapEnabled()}
        >
          ⊕
        </button>
        <button
          type="button"
          className="icon-button"
          title={`Monochrome PDF: ${mono ? 'ON' : 'OFF'} (M)`}
          aria-label={`Monochrome PDF: ${mono ? 'ON' : 'OFF'} (M)`}
          aria-pressed={mono}
          disabled={noPage}
          onClick={() => actions.togglePdfMonochrome()}
        >
          ◐
        </button>
        <button
          type="button"
          className="icon-button"
          title="Compare pages"
          aria-label="Compare pages"
          aria-pressed={comparing}
          disabled={noPage}
          onClick={() => (comparing ? actions.stopCompare() : actions.startCompare())}
        >
          ◑
        </button>
      </div>
      <div className="titlebar-window">
        <button type="button" className="window-button" title="Minimize" aria-label="Minimize" onClick={() => void appWindow.minimize().catch(logFailure('minimize'))}>
          ─
        </button>
        <button type="button" className="window-button" title="Maximize" aria-label="Maximize" onClick={() => void appWindow.toggleMaximize().catch(logFailure('maximize'))}>
          ☐
        </button>
        <button type="button" className="window-button window-close" title="Close" aria-label="Close" onClick={() => void closeWindow()}>
          ✕
        </button>
      </div>
    </header>
  );
}
