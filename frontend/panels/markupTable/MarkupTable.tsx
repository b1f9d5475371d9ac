// The page's items as a table, grouped by item group. It changes nothing by
// itself: every button calls a store action.
import { ChevronDown, ChevronRight, Circle, Eye, EyeOff, Trash2 } from 'lucide-react';
import { memo, useMemo, useRef, useState, type ReactNode } from 'react';
import { formatPriceCell } from '../../model/numberFormat';
import { useStore } from 'zustand';
import { useActionContext } from '../../ui/ActionsProvider';
import { groupRows, isGroupExpanded, withGroupToggled, type MarkupRow } from './markupRows';
import type { GroupsExpanded } from '../../store/panelsSlice';
import { columnInfo, visibleColumns, type ColumnId, type ColumnState } from './tableColumns';
import { useRowWindow } from '../virtualRows';
import { canSort, nextSort, sortRows, type TableSort } from './tableSort';
import './markupTable.css';

const RECORDABLE = new Set(['segment', 'linear', 'area', 'count']);
const BUTTON_ICON = 14;
/** Every row of the body is this tall (markupTable.css), so that only the rows in view are drawn. */
export const TABLE_ROW_HEIGHT = 32;

function RowButtons({ row, recording }: { row: MarkupRow; recording: boolean }) {
  const { continueRecording, toggleMarkupVisibility, deleteMarkup } = useActionContext().store.getState();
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
  const { store } = useActionContext();
  return (
    <tr data-markup-id={row.id} className={selected ? 'selected' : undefined} onClick={() => store.getState().setSelectedMarkupIds([row.id])}>
      {shown.map((id) => (
        <td key={id} className={`cell-${id}`}>
          {cell(id, row, recording)}
        </td>
      ))}
    </tr>
  );
});

const SORT_MARKS = { asc: ' ↑', desc: ' ↓' } as const;

export function MarkupTable({ rows, columns }: { rows: MarkupRow[]; columns: ColumnState }) {
  const { store } = useActionContext();
  const [sort, setSort] = useState<TableSort>(null);
  const expanded = useStore(store, (s) => s.markupListGroupsExpanded);
  const selected = useStore(store, (s) => s.selectedMarkupIds);
  const recordingId = useStore(store, (s) => s.recordingMarkupId);
  const { setMarkupListGroupsExpanded } = store.getState();
  const shown = useMemo(() => visibleColumns(columns), [columns]);
  const sorted = useMemo(() => sortRows(rows, sort), [rows, sort]);
  const lines = useMemo(() => tableLines(rows, sorted, expanded), [rows, sorted, expanded]);
  const isSelected = useMemo(() => new Set(selected), [selected]);
  const scroller = useRef<HTMLDivElement>(null);
  const pageId = useStore(store, (s) => s.currentPageId);
  const visible = useRowWindow(scroller, lines.length, TABLE_ROW_HEIGHT, pageId);
  const spacer = (height: number, key: string) =>
    height > 0 && (
      <tr key={key} className="row-spacer" aria-hidden="true" style={{ height }}>
        <td colSpan={shown.length} />
      </tr>
    );

  return (
    <div ref={scroller} className="markup-table-scroll">
      <table className="markup-table">
        <colgroup>
          {shown.map((id) => (
            <col key={id} style={{ width: columnInfo(id).width }} />
          ))}
        </colgroup>
        <thead>
          <tr>
            {shown.map((id) => {
              const mark = sort?.id === id ? (sort.desc ? SORT_MARKS.desc : SORT_MARKS.asc) : '';
              return (
                <th key={id} onClick={() => setSort(nextSort(sort, id, rows))} className={canSort(id) ? 'sortable' : undefined}>
                  {columnInfo(id).header}
                  {mark}
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 && (
            <tr>
              <td className="table-empty" colSpan={shown.length}>
                No markups on this page.
              </td>
            </tr>
          )}
          {spacer(visible.before, 'before')}
          {lines.slice(visible.start, visible.end).map((line) =>
            line.kind === 'group' ? (
              <tr key={`group:${line.group}`} className="group-row" onClick={() => setMarkupListGroupsExpanded(withGroupToggled(expanded, line.group))}>
                <td colSpan={shown.length}>
                  {line.open ? <ChevronDown size={BUTTON_ICON} aria-hidden="true" /> : <ChevronRight size={BUTTON_ICON} aria-hidden="true" />}
                  <span className="group-name">{line.group}</span> <span className="muted">({line.members})</span>
                </td>
              </tr>
            ) : (
              <TableRow key={line.row.id} row={line.row} shown={shown} selected={isSelected.has(line.row.id)} recording={line.row.id === recordingId} />
            ),
          )}
          {spacer(visible.after, 'after')}
        </tbody>
      </table>
    </div>
  );
}

type TableLine = { kind: 'group'; group: string; members: number; open: boolean } | { kind: 'row'; row: MarkupRow };

/** The body's lines: each group's header, then its rows in sorted order when it is open. */
function tableLines(rows: readonly MarkupRow[], sorted: readonly MarkupRow[], expanded: GroupsExpanded): TableLine[] {
  // Groups keep the order of their first rows in the page; sorting works inside each.
  const members = new Map(groupRows(sorted).map(({ group, rows: inGroup }) => [group, inGroup]));
  const lines: TableLine[] = [];
  for (const { group } of groupRows(rows)) {
    const inGroup = members.get(group) ?? [];
    const open = isGroupExpanded(expanded, group);
    lines.push({ kind: 'group', group, members: inGroup.length, open });
    if (open) for (const row of inGroup) lines.push({ kind: 'row', row });
  }
  return lines;
}
