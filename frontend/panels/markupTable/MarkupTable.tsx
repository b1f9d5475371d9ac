// The page's items as a table, grouped by item group. It changes nothing by
// itself: every button calls a store action.
import {
  getCoreRowModel,
  getSortedRowModel,
  useReactTable,
  type ColumnDef,
  type SortingState,
} from '@tanstack/react-table';
import { ChevronDown, ChevronRight, Circle, Eye, EyeOff, Trash2 } from 'lucide-react';
import { memo, useMemo, useState, type ReactNode } from 'react';
import { formatPriceCell } from '../../estimate/numberFormat';
import { useAppStore } from '../../store/appStore';
import { groupRows, isGroupExpanded, withGroupToggled, type MarkupRow } from './markupRows';
import { columnInfo, visibleColumns, type ColumnId, type ColumnState } from './tableColumns';
import './markupTable.css';

const RECORDABLE = new Set(['segment', 'linear', 'area', 'count']);
const BUTTON_ICON = 14;

function RowButtons({ row, recording }: { row: MarkupRow; recording: boolean }) {
  const { continueRecording, toggleMarkupVisibility, deleteMarkup } = useAppStore.getState();
  const visibilityTitle = row.isHidden ? 'Show' : 'Hide';
  return (
    <span className="row-actions" onClick={(e) => e.stopPropagation()}>
      {RECORDABLE.has(row.type) && (
        <button
          type="button"
          className={`icon-button record-button${recording ? ' recording' : ''}`}
          title="Record to this item"
          aria-label="Record to this item"
          onClick={() => continueRecording(row.id)}
        >
          <Circle size={BUTTON_ICON} aria-hidden="true" />
        </button>
      )}
      <button type="button" className="icon-button" title={visibilityTitle} aria-label={visibilityTitle} onClick={() => toggleMarkupVisibility(row.id)}>
        {row.isHidden ? <EyeOff size={BUTTON_ICON} aria-hidden="true" /> : <Eye size={BUTTON_ICON} aria-hidden="true" />}
      </button>
      <button type="button" className="icon-button" title="Delete" aria-label="Delete" onClick={() => deleteMarkup(row.id)}>
        <Trash2 size={BUTTON_ICON} aria-hidden="true" />
      </button>
    </span>
  );
}

function cell(id: ColumnId, row: MarkupRow, recording: boolean): ReactNode {
  switch (id) {
    case 'color':
      return <span className="color-swatch" style={{ background: row.color }} />;
    case 'name':
      return (
        <span className="name-text" title={row.name}>
          {row.name}
        </span>
      );
    case 'type':
      return row.type;
    case 'quantityDisplay':
      return row.quantityDisplay;
    case 'formulaDisplay':
      return row.formulaDisplay;
    case 'unitPrice':
      return formatPriceCell(row.unitPrice);
    case 'totalCost':
      return formatPriceCell(row.totalCost);
    case 'group':
      return row.group;
    case 'actions':
      return <RowButtons row={row} recording={recording} />;
  }
}

/**
 * One markup's row. Rows of unchanged markups are the same objects from one
 * change to the next, so typing into one markup redraws its row alone.
 */
interface TableRowProps {
  row: MarkupRow;
  shown: readonly ColumnId[];
  selected: boolean;
  recording: boolean;
}

const TableRow = memo(function TableRow({ row, shown, selected, recording }: TableRowProps) {
  return (
    <tr data-markup-id={row.id} className={selected ? 'selected' : undefined} onClick={() => useAppStore.getState().setSelectedMarkupIds([row.id])}>
      {shown.map((id) => (
        <td key={id} className={`cell-${id}`}>
          {cell(id, row, recording)}
        </td>
      ))}
    </tr>
  );
});

// What a column sorts by: numbers where the cell shows a number as text.
const SORT_VALUE: Partial<Record<ColumnId, (row: MarkupRow) => string | number | undefined>> = {
  quantityDisplay: (row) => row.quantityValue,
  formulaDisplay: (row) => row.formulaValue,
};

function columnDef(id: ColumnId): ColumnDef<MarkupRow> {
  const info = columnInfo(id);
  const sortValue = SORT_VALUE[id] ?? ((row: MarkupRow) => row[id as keyof MarkupRow] as string | number);
  return {
    id,
    header: info.header,
    size: info.width,
    accessorFn: sortValue,
    enableSorting: id !== 'actions' && id !== 'color',
    sortUndefined: 'last',
  };
}

const SORT_MARKS = { asc: ' ↑', desc: ' ↓' } as const;

export function MarkupTable({ rows, columns }: { rows: MarkupRow[]; columns: ColumnState }) {
  const [sorting, setSorting] = useState<SortingState>([]);
  const expanded = useAppStore((s) => s.markupListGroupsExpanded);
  const selected = useAppStore((s) => s.selectedMarkupIds);
  const recordingId = useAppStore((s) => s.recordingMarkupId);
  const { setMarkupListGroupsExpanded } = useAppStore.getState();
  const shown = useMemo(() => visibleColumns(columns), [columns]);
  const defs = useMemo(() => shown.map(columnDef), [shown]);
  const table = useReactTable({
    data: rows,
    columns: defs,
    state: { sorting },
    onSortingChange: setSorting,
    getRowId: (row) => row.id,
    getCoreRowModel: getCoreRowModel(),
    getSortedRowModel: getSortedRowModel(),
  });

  // Groups keep the order of their first rows in the page; sorting works inside each.
  const sorted = table.getRowModel().rows.map((r) => r.original);
  const groups = groupRows(rows).map(({ group }) => ({ group, rows: sorted.filter((r) => r.group === group) }));
  const isSelected = new Set(selected);

  return (
    <table className="markup-table">
      <colgroup>
        {shown.map((id) => (
          <col key={id} style={{ width: columnInfo(id).width }} />
        ))}
      </colgroup>
      <thead>
        {table.getHeaderGroups().map((headers) => (
          <tr key={headers.id}>
            {headers.headers.map((header) => {
              const mark = header.column.getIsSorted();
              return (
                <th key={header.id} onClick={header.column.getToggleSortingHandler()} className={header.column.getCanSort() ? 'sortable' : undefined}>
                  {columnInfo(header.column.id as ColumnId).header}
                  {mark ? SORT_MARKS[mark] : ''}
                </th>
              );
            })}
          </tr>
        ))}
      </thead>
      <tbody>
        {rows.length === 0 && (
          <tr>
            <td className="table-empty" colSpan={shown.length}>
              No markups on this page.
            </td>
          </tr>
        )}
        {groups.map(({ group, rows: members }) => {
          const open = isGroupExpanded(expanded, group);
          return [
            <tr key={`group:${group}`} className="group-row" onClick={() => setMarkupListGroupsExpanded(withGroupToggled(expanded, group))}>
              <td colSpan={shown.length}>
                {open ? <ChevronDown size={BUTTON_ICON} aria-hidden="true" /> : <ChevronRight size={BUTTON_ICON} aria-hidden="true" />}
                <span className="group-name">{group}</span> <span className="muted">({members.length})</span>
              </td>
            </tr>,
            ...(open
              ? members.map((row) => <TableRow key={row.id} row={row} shown={shown} selected={isSelected.has(row.id)} recording={row.id === recordingId} />)
              : []),
          ];
        })}
      </tbody>
    </table>
  );
}
