// The central area of the "estimates" sidebar view: the summary line, the
// grouped table with its column switches, the CSV export and the dialog.
import { ChevronDown, ChevronRight } from 'lucide-react';
import { Fragment, useEffect, useMemo, useState } from 'react';
import { useOutsidePress } from '../ui/useOutsidePress';
import { useMenuInWindow } from '../ui/useMenuInWindow';
import { capitalised } from '../platform/texts';
import { useAppStore } from '../store/appStore';
import { EstimateDialog } from './EstimateDialog';
import { exportEstimatesCsv } from './estimateCsv';
import { summedTotals } from './estimateData';
import { estimateTaxPercent, type EstimateRow } from './estimateRows';
import { isGroupExpanded, withGroupToggled } from '../panels/markupTable/markupRows';
import { groupRows, INITIALLY_HIDDEN, moveColumn, nextSorting, sortRows, TABLE_COLUMNS, type Sorting, type TableColumn } from './estimateTable';
import { formatMoney, formatPercentCell, formatPriceCell, formatQuantity } from '../model/numberFormat';
import { useEstimateRows } from './useEstimateRows';
import './estimates.css';

const COLUMN_BY_ID = new Map(TABLE_COLUMNS.map((c) => [c.id, c]));

function columnLabel(id: string): string {
  return COLUMN_BY_ID.get(id)?.header || id;
}

function summaryText(projectName: string, rows: readonly EstimateRow[], taxPercent: number): string {
  const parts = [projectName, `${rows.length} items`];
  const { subtotal, tax, total } = summedTotals(
    rows.map((r) => r.grandTotal),
    taxPercent,
  );
  if (tax > 0) {
    parts.push(`Subtotal: ${formatMoney(subtotal)}`, `Tax: ${formatMoney(tax)}`, `Total: ${formatMoney(total)}`);
  } else {
    parts.push(`Grand Total: ${formatMoney(total)}`);
  }
  return parts.join(' • ');
}

function ItemCell({ column, row, expanded, onToggle }: { column: string; row: EstimateRow; expanded: boolean; onToggle: () => void }) {
  switch (column) {
    case 'expand':
      return row.hasSubItems ? (
        <button
          type="button"
          className="estimate-chevron"
          aria-label={expanded ? 'Hide sub-items' : 'Show sub-items'}
          aria-expanded={expanded}
          onClick={(e) => {
            e.stopPropagation();
            onToggle();
          }}
        >
          {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </button>
      ) : null;
    case 'color':
      return <span className="estimate-swatch" style={{ background: row.color }} />;
    case 'name':
      return (
        <span className="estimate-name" title={row.name}>
          {row.name}
        </span>
      );
    case 'type':
      return <>{capitalised(row.type)}</>;
    case 'quantityDisplay': {
      const [number, unit] = row.quantityDisplay.split(' ');
      return (
        <>
          <strong>{number}</strong> {unit}
        </>
      );
    }
    case 'unitPrice':
      return <>{formatPriceCell(row.unitPrice)}</>;
    case 'wastePercent':
      return <>{formatPercentCell(row.wastePercent)}</>;
    case 'markupPercent':
      return <>{formatPercentCell(row.markupPercent)}</>;
    case 'grandTotal':
      return <>{formatMoney(row.grandTotal)}</>;
    default:
      return null;
  }
}

function SubItemCell({ column, line }: { column: string; line: EstimateRow['subItems'][number] }) {
  switch (column) {
    case 'name':
      return (
        <span className="estimate-name" title={line.name}>
          <span className="estimate-sub-tag">Sub</span> {line.name}
        </span>
      );
    case 'quantityDisplay':
      return <>{`${formatQuantity(line.quantity)} ${line.unit}`}</>;
    case 'unitPrice':
      return <>{formatPriceCell(line.unitPrice)}</>;
    case 'grandTotal':
      return <>{formatMoney(line.total)}</>;
    default:
      return null;
  }
}

function ColumnMenu({
  order,
  hidden,
  onToggle,
  onMove,
}: {
  order: string[];
  hidden: Set<string>;
  onToggle: (id: string) => void;
  onMove: (id: string, step: -1 | 1) => void;
}) {
  const [open, setOpen] = useState(false);
  const root = useOutsidePress<HTMLDivElement>(open, () => setOpen(false));
  const menu = useMenuInWindow<HTMLDivElement>(open, { side: 'below', align: 'end' });
  const visible = order.filter((id) => !hidden.has(id) && id !== 'expand');
  return (
    <div className="menu-anchor" ref={root}>
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        Toggle Columns
      </button>
      {open && (
        <div ref={menu} className="menu estimate-column-menu" role="menu">
          {TABLE_COLUMNS.filter((c) => c.canHide).map((c) => (
            <button key={c.id} type="button" role="menuitemcheckbox" aria-checked={!hidden.has(c.id)} onClick={() => onToggle(c.id)}>
              {c.header}
            </button>
          ))}
          <div className="menu-label">Reorder Columns</div>
          {visible.map((id) => (
            <div key={id} className="estimate-reorder">
              <span>{columnLabel(id)}</span>
              <button type="button" aria-label={`Move ${columnLabel(id)} left`} onClick={() => onMove(id, -1)}>
                ←
              </button>
              <button type="button" aria-label={`Move ${columnLabel(id)} right`} onClick={() => onMove(id, 1)}>
                →
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function useCollapsedSidebarWhileShown() {
  useEffect(() => {
    const { sidebarCollapsed, toggleSidebar } = useAppStore.getState();
    if (!sidebarCollapsed) toggleSidebar();
  }, []);
}

function selectRow(row: EstimateRow) {
  const { sidebarCollapsed, toggleSidebar, setSidebarView, setSelectedMarkupIds } = useAppStore.getState();
  if (sidebarCollapsed) toggleSidebar();
  setSidebarView('properties');
  setSelectedMarkupIds(row.markupIds.length > 0 ? row.markupIds : [row.id]);
}

export function EstimatesView() {
  const project = useAppStore((s) => s.currentProject);
  const groupsExpanded = useAppStore((s) => s.estimateGroupsExpanded);
  const companyInfo = useAppStore((s) => s.preferences.companyInfo);
  const rows = useEstimateRows();
  const [order, setOrder] = useState(() => TABLE_COLUMNS.map((c) => c.id));
  const [hidden, setHidden] = useState(() => new Set(INITIALLY_HIDDEN));
  const [sorting, setSorting] = useState<Sorting | null>(null);
  const [openItems, setOpenItems] = useState<ReadonlySet<string>>(new Set());
  const [dialogOpen, setDialogOpen] = useState(false);
  useCollapsedSidebarWhileShown();

  const groups = useMemo(() => groupRows(sortRows(rows, sorting)), [rows, sorting]);
  if (!project) {
    return (
      <main id="estimates-view" className="central estimates-view estimates-empty">
        <h2>No Project Open</h2>
        <p>Open a project to view estimates.</p>
      </main>
    );
  }

  // The group column only carries the grouping; it is never drawn.
  const columns = order.filter((id) => !hidden.has(id) && id !== 'group').map((id) => COLUMN_BY_ID.get(id) as TableColumn);
  const toggleHidden = (id: string) =>
    setHidden((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const toggleItem = (id: string) =>
    setOpenItems((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const exportCsv = () => {
    const ids = [...order.filter((id) => !hidden.has(id)), 'group'];
    void exportEstimatesCsv(rows, ids, `${project.name}_Estimates.csv`).catch((error) => console.error('CSV export failed:', error));
  };

  return (
    <main id="estimates-view" className="central estimates-view">
      <header className="estimates-header">
        <div>
          <h2>Estimates Summary</h2>
          <p className="estimates-summary">{summaryText(project.name, rows, estimateTaxPercent(project, companyInfo))}</p>
        </div>
        <div className="estimates-actions">
          <button type="button" className="primary" onClick={() => setDialogOpen(true)}>
            Prepare Estimate/Quote
          </button>
          <ColumnMenu order={order} hidden={hidden} onToggle={toggleHidden} onMove={(id, step) => setOrder((o) => moveColumn(o, id, step))} />
          <button type="button" onClick={exportCsv}>
            Export to CSV
          </button>
        </div>
      </header>
      <div className="estimates-table-scroll">
        <table className="estimates-table">
          <thead>
            <tr>
              {columns.map((c) => (
                <th key={c.id} style={{ width: c.width }} onClick={() => c.id !== 'expand' && setSorting((s) => nextSorting(s, c.id))}>
                  {c.header}
                  {sorting?.id === c.id ? (sorting.desc ? ' ↓' : ' ↑') : ''}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 && (
              <tr>
                <td colSpan={columns.length} className="estimates-none">
                  No estimates available.
                </td>
              </tr>
            )}
            {groups.map((g) => {
              const open = isGroupExpanded(groupsExpanded, g.group);
              return (
                <Fragment key={`group:${g.group}`}>
                  <tr
                    className="estimate-group-row"
                    aria-expanded={open}
                    onClick={() => useAppStore.getState().setEstimateGroupsExpanded(withGroupToggled(groupsExpanded, g.group))}
                  >
                    <td colSpan={columns.length}>
                      {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                      <span className="estimate-group-name">{`${g.group.toUpperCase()} (${g.rows.length})`}</span>
                      <span className="estimate-group-total">{formatMoney(g.total)}</span>
                    </td>
                  </tr>
                  {open &&
                    g.rows.map((row) => (
                      <Fragment key={row.id}>
                        <tr className="estimate-item-row" data-row-id={row.id} onClick={() => selectRow(row)}>
                          {columns.map((c) => (
                            <td key={c.id} className={`col-${c.id}`}>
                              <ItemCell column={c.id} row={row} expanded={openItems.has(row.id)} onToggle={() => toggleItem(row.id)} />
                            </td>
                          ))}
                        </tr>
                        {openItems.has(row.id) &&
                          row.subItems.map((line, i) => (
                            <tr key={i} className="estimate-sub-row">
                              {columns.map((c) => (
                                <td key={c.id} className={`col-${c.id}`}>
                                  <SubItemCell column={c.id} line={line} />
                                </td>
                              ))}
                            </tr>
                          ))}
                      </Fragment>
                    ))}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
      {dialogOpen && <EstimateDialog rows={rows} onClose={() => setDialogOpen(false)} />}
    </main>
  );
}
