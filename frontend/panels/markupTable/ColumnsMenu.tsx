// The table header's "Columns" menu: show or hide columns and move them.
import { ChevronLeft, ChevronRight, Columns3 } from 'lucide-react';
import { useState } from 'react';
import { useOutsidePress } from '../../ui/useOutsidePress';
import { useMenuInWindow } from '../../ui/useMenuInWindow';
import { COLUMNS, columnInfo, moveColumn, reorderableColumns, toggleColumn, type ColumnState } from './tableColumns';

export function ColumnsMenu({ state, onChange }: { state: ColumnState; onChange: (next: ColumnState) => void }) {
  const [open, setOpen] = useState(false);
  const root = useOutsidePress<HTMLDivElement>(open, () => setOpen(false));
  const listed = reorderableColumns(state);
  // It opens upward from the button; then its top stays put, so that hiding a
  // column (one row fewer to reorder) does not pull the next box under the pointer.
  const menu = useMenuInWindow<HTMLDivElement>(open, { side: 'above', align: 'end' });
  return (
    <div className="menu-anchor" ref={root}>
      <button type="button" className="columns-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Columns3 size={14} aria-hidden="true" />
        Columns
      </button>
      {open && (
        <div ref={menu} className="menu columns-menu" role="menu">
          <div className="menu-heading">Toggle Columns</div>
          {COLUMNS.filter((c) => c.hideable).map((c) => (
            <label key={c.id}>
              <input type="checkbox" checked={!state.hidden.has(c.id)} onChange={() => onChange(toggleColumn(state, c.id))} />
              {c.header}
            </label>
          ))}
          <div className="menu-heading">Reorder Columns</div>
          {listed.map((id, i) => (
            <div key={id} className="reorder-row">
              <span>{columnInfo(id).header}</span>
              <button type="button" title={`Move ${columnInfo(id).header} left`} disabled={i === 0} onClick={() => onChange(moveColumn(state, id, -1))}>
                <ChevronLeft size={12} aria-hidden="true" />
              </button>
              <button type="button" title={`Move ${columnInfo(id).header} right`} disabled={i === listed.length - 1} onClick={() => onChange(moveColumn(state, id, 1))}>
                <ChevronRight size={12} aria-hidden="true" />
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
