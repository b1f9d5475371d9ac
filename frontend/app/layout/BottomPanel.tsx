// The resizable panel under the page, home of the markup table. Whether it
// is open is the store's; its height and the table's columns are its own.
import { ChevronDown, ChevronUp } from 'lucide-react';
import { useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import { useActionContext } from '../../ui/ActionsProvider';
import { ScaleSelector } from '../../scale/ScaleSelector';
import { ColumnsMenu } from '../../panels/markupTable/ColumnsMenu';
import { MarkupTable } from '../../panels/markupTable/MarkupTable';
import { initialColumnState } from '../../panels/markupTable/tableColumns';
import { useMarkupRows } from '../../panels/markupTable/useMarkupRows';
import { ICON_SIZE } from '../../ui/ActionButton';
import { capitalised } from '../../platform/texts';
import { BOTTOM_COLLAPSED_HEIGHT, BOTTOM_START_HEIGHT, clampBottomHeight } from './layoutBounds';
import { followPointerDrag } from './pointerDrag';

export function BottomPanel() {
  const { store } = useActionContext();
  const open = useStore(store, (s) => s.bottomPanelOpen);
  const activeTool = useStore(store, (s) => s.activeTool);
  const toggleBottomPanel = useStore(store, (s) => s.toggleBottomPanel);
  const [height, setHeight] = useState(BOTTOM_START_HEIGHT);
  const [resizing, setResizing] = useState(false);
  const [columns, setColumns] = useState(initialColumnState);
  const rows = useMarkupRows();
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
    <section id="bottom-panel" className={`bottom-panel${resizing ? ' resizing-y' : ''}`} style={{ height: open ? height : BOTTOM_COLLAPSED_HEIGHT }}>
      <div className="resize-handle-y" onPointerDown={startResize} role="separator" aria-orientation="horizontal" />
      <header className="bottom-header">
        <span className="markup-count">{rows?.total ?? 0} Markups</span>
        <span className="scale-selector-slot">
          <ScaleSelector />
        </span>
        <span className="active-tool">
          {/* keyed by the tool, so the dot pulses afresh on each change and then rests */}
          <span key={activeTool} className="pulse-dot" aria-hidden="true" />
          {capitalised(activeTool)}
        </span>
        <ColumnsMenu state={columns} onChange={setColumns} />
        <button type="button" className="icon-button" title={toggleTitle} aria-label={toggleTitle} onClick={toggleBottomPanel}>
          {open ? <ChevronDown size={ICON_SIZE} aria-hidden="true" /> : <ChevronUp size={ICON_SIZE} aria-hidden="true" />}
        </button>
      </header>
      {open && (
        <div id="markup-table" className="bottom-body">
          {rows ? <MarkupTable rows={rows.rows} columns={columns} /> : <p className="panel-empty">No project loaded</p>}
        </div>
      )}
    </section>
  );
}
