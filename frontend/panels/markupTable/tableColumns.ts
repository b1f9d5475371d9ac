// The markup table's columns and the table's own column state: which are
// hidden and in what order. The state lives as long as the table.

export type ColumnId = 'color' | 'name' | 'type' | 'quantityDisplay' | 'formulaDisplay' | 'unitPrice' | 'totalCost' | 'group' | 'actions';

export interface ColumnInfo {
  id: ColumnId;
  header: string;
  width: number;
  hideable: boolean;
  initiallyHidden: boolean;
}

export const COLUMNS: readonly ColumnInfo[] = [
  { id: 'color', header: 'Color', width: 50, hideable: true, initiallyHidden: false },
  { id: 'name', header: 'Name', width: 200, hideable: false, initiallyHidden: false },
  { id: 'type', header: 'Type', width: 80, hideable: true, initiallyHidden: true },
  { id: 'quantityDisplay', header: 'Value', width: 100, hideable: true, initiallyHidden: false },
  { id: 'formulaDisplay', header: 'Formula', width: 100, hideable: true, initiallyHidden: true },
  { id: 'unitPrice', header: 'Unit Price', width: 100, hideable: true, initiallyHidden: false },
  { id: 'totalCost', header: 'Total', width: 100, hideable: true, initiallyHidden: false },
  { id: 'group', header: 'Group', width: 120, hideable: true, initiallyHidden: true },
  { id: 'actions', header: '', width: 80, hideable: false, initiallyHidden: false },
];

// The rows are grouped by this column; it never shows as a column.
const GROUP_COLUMN: ColumnId = 'group';

export function columnInfo(id: ColumnId): ColumnInfo {
  const info = COLUMNS.find((c) => c.id === id);
  if (!info) throw new Error(`no markup table column ${id}`);
  return info;
}

export interface ColumnState {
  order: ColumnId[];
  hidden: ReadonlySet<ColumnId>;
}

export function initialColumnState(): ColumnState {
  return { order: COLUMNS.map((c) => c.id), hidden: new Set(COLUMNS.filter((c) => c.initiallyHidden).map((c) => c.id)) };
}

export function toggleColumn(state: ColumnState, id: ColumnId): ColumnState {
  if (!columnInfo(id).hideable) return state;
  const hidden = new Set(state.hidden);
  if (!hidden.delete(id)) hidden.add(id);
  return { ...state, hidden };
}

/** The columns drawn, in order. */
export function visibleColumns(state: ColumnState): ColumnId[] {
  return state.order.filter((id) => id !== GROUP_COLUMN && !state.hidden.has(id));
}

/** The columns the reorder list offers: the drawn ones but the row buttons. */
export function reorderableColumns(state: ColumnState): ColumnId[] {
  return visibleColumns(state).filter((id) => id !== 'actions');
}

/** Swaps a column with its neighbour in the reorder list; nothing at the ends. */
export function moveColumn(state: ColumnState, id: ColumnId, direction: -1 | 1): ColumnState {
  const listed = reorderableColumns(state);
  const at = listed.indexOf(id);
  const neighbour = listed[at + direction];
  if (at < 0 || neighbour === undefined) return state;
  const order = [...state.order];
  const i = order.indexOf(id);
  const j = order.indexOf(neighbour);
  [order[i], order[j]] = [order[j], order[i]];
  return { ...state, order };
}
