// The estimates table's own state: which columns show in what order, the
// sorting, and the rows grouped by their group.
import type { EstimateRow } from './estimateRows';
import { sumCents } from '../model/numberFormat';

export interface TableColumn {
  id: string;
  header: string;
  width: number;
  canHide: boolean;
}

export const TABLE_COLUMNS: TableColumn[] = [
  { id: 'expand', header: '', width: 48, canHide: false },
  { id: 'color', header: 'Color', width: 48, canHide: true },
  { id: 'name', header: 'Name', width: 200, canHide: false },
  { id: 'type', header: 'Type', width: 80, canHide: true },
  { id: 'quantityDisplay', header: 'Quantity', width: 130, canHide: true },
  { id: 'unitPrice', header: 'Unit Price', width: 110, canHide: true },
  { id: 'wastePercent', header: 'Waste %', width: 90, canHide: true },
  { id: 'markupPercent', header: 'Markup %', width: 90, canHide: true },
  { id: 'grandTotal', header: 'Total', width: 130, canHide: true },
  { id: 'group', header: 'Group', width: 120, canHide: true },
];

export const INITIALLY_HIDDEN = ['type', 'group', 'wastePercent', 'markupPercent'];

export interface Sorting {
  id: string;
  desc: boolean;
}

/** Unsorted, ascending, descending, unsorted again. */
export function nextSorting(current: Sorting | null, id: string): Sorting | null {
  if (current?.id !== id) return { id, desc: false };
  return current.desc ? null : { id, desc: true };
}

/** Swaps the column with its neighbour in the whole order; nothing at either end. */
export function moveColumn(order: readonly string[], id: string, step: -1 | 1): string[] {
  const at = order.indexOf(id);
  const to = at + step;
  if (at < 0 || to < 0 || to >= order.length) return [...order];
  const next = [...order];
  [next[at], next[to]] = [next[to], next[at]];
  return next;
}

function sortValue(row: EstimateRow, id: string): string | number {
  if (id === 'quantityDisplay') return row.quantity;
  const value = (row as unknown as Record<string, unknown>)[id];
  return typeof value === 'number' ? value : String(value ?? '');
}

export function sortRows(rows: readonly EstimateRow[], sorting: Sorting | null): EstimateRow[] {
  if (!sorting) return [...rows];
  const direction = sorting.desc ? -1 : 1;
  return [...rows].sort((a, b) => {
    const x = sortValue(a, sorting.id);
    const y = sortValue(b, sorting.id);
    const order = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y));
    return order * direction;
  });
}

export interface RowGroup {
  group: string;
  rows: EstimateRow[];
  total: number;
}

/** Groups in the order their first row comes, rows kept in the given order. */
export function groupRows(rows: readonly EstimateRow[]): RowGroup[] {
  const groups = new Map<string, RowGroup>();
  for (const row of rows) {
    let entry = groups.get(row.group);
    if (!entry) groups.set(row.group, (entry = { group: row.group, rows: [], total: 0 }));
    entry.rows.push(row);
  }
  for (const entry of groups.values()) entry.total = sumCents(entry.rows.map((row) => row.grandTotal));
  return [...groups.values()];
}
