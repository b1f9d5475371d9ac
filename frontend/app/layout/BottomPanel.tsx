// The resizable panel under the page, home of the markup table.
import { useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { BOTTOM_COLLAPSED_HEIGHT, BOTTOM_START_HEIGHT, clampBottomHeight } from './layoutBounds';
import { followPointerDrag } from './pointerDrag';

export function BottomPanel({ children }: { children?: ReactNode }) {
  const [height, setHeight] = useState(BOTTOM_START_HEIGHT);
  const [collapsed, setCollapsed] = useState(false);
  const [resizing, setResizing] = useState(false);

  function startResize(event: ReactPointerEvent) {
    event.preventDefault();
    setResizing(true);
    setCollapsed(false);
    followPointerDrag(
      (e) => setHeight(clampBottomHeight(e.clientY, window.innerHeight)),
      () => setResizing(false),
    );
  }

  return (
    <section
      id="bottom-panel"
      className={`bottom-panel${resizing ? ' resizing-y' : ''}`}
      style={{ height: collapsed ? BOTTOM_COLLAPSED_HEIGHT : height }}
    >
      <div className="resize-handle-y" onPointerDown={startResize} role="separator" aria-orientation="horizontal" />
      <header className="bottom-header">
        <span>Markups</span>
        <button
          type="button"
          className="icon-button"
          title={collapsed ? 'Expand' : 'Collapse'}
          aria-label={collapsed ? 'Expand markups' : 'Collapse markups'}
          onClick={() => setCollapsed(!collapsed)}
        >
          {collapsed ? '▴' : '▾'}
        </button>
      </header>
      {!collapsed && <div id="markup-table" className="bottom-body">{children}</div>}
    </section>
  );
}
