// The resizable panel under the page, home of the markup table. Whether it
// is open is the store's; its height is the layout's own.
import { ChevronDown, ChevronUp } from 'lucide-react';
import { useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useAppStore } from '../../store/appStore';
import { ScaleSelector } from '../../scale/ScaleSelector';
import { ICON_SIZE } from '../actions/ActionButton';
import { BOTTOM_COLLAPSED_HEIGHT, BOTTOM_START_HEIGHT, clampBottomHeight } from './layoutBounds';
import { followPointerDrag } from './pointerDrag';

export function BottomPanel({ children }: { children?: ReactNode }) {
  const open = useAppStore((s) => s.bottomPanelOpen);
  const toggleBottomPanel = useAppStore((s) => s.toggleBottomPanel);
  const [height, setHeight] = useState(BOTTOM_START_HEIGHT);
  const [resizing, setResizing] = useState(false);
  const toggleTitle = open ? 'Collapse Panel' : 'Expand Panel';

  function startResize(event: ReactPointerEvent) {
    event.preventDefault();
    setResizing(true);
    if (!open) toggleBottomPanel();
    followPointerDrag(
      (e) => setHeight(clampBottomHeight(e.clientY, window.innerHeight)),
      () => setResizing(false),
    );
  }

  return (
    <section
      id="bottom-panel"
      className={`bottom-panel${resizing ? ' resizing-y' : ''}`}
      style={{ height: open ? height : BOTTOM_COLLAPSED_HEIGHT }}
    >
      <div className="resize-handle-y" onPointerDown={startResize} role="separator" aria-orientation="horizontal" />
      <header className="bottom-header">
        <span>Markups</span>
        <span className="scale-selector-slot">
          <ScaleSelector />
        </span>
        <button type="button" className="icon-button" title={toggleTitle} aria-label={toggleTitle} onClick={toggleBottomPanel}>
          {open ? <ChevronDown size={ICON_SIZE} aria-hidden="true" /> : <ChevronUp size={ICON_SIZE} aria-hidden="true" />}
        </button>
      </header>
      {open && <div id="markup-table" className="bottom-body">{children}</div>}
    </section>
  );
}
