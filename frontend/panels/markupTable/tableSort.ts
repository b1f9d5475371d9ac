// Sorting the table by one column: a click sorts, a second reverses, a third
// puts the page's order back. Text sorts A to Z first, numbers largest first.
import type { MarkupRow } from './markupRows';
import type { ColumnId } from './tableColumns';

export type TableSort = { id: ColumnId; desc: boolean } | null;

type SortValue = string | number | undefined;

// What a column sorts by: numbers where the cell shows a number as text.
const SORT_VALUE: Partial<Record<ColumnId, (row: MarkupRow) => SortValue>> = {
  quantityDisplay: (row) => row.quantityValue,
  formulaDisplay: (row) => row.formulaValue,
};

const UNSORTABLE = new Set<ColumnId>(['actions', 'color']);

export function canSort(id: ColumnId): boolean {
  return !UNSORTABLE.has(id);
}

function sortValueOf(id: ColumnId): (row: MarkupRow) => SortValue {
  return SORT_VALUE[id] ?? ((row) => row[id as keyof MarkupRow] as SortValue);
}

export function nextSort(current: TableSort, id: ColumnId, rows: readonly MarkupRow[]): TableSort {
  if (!canSort(id)) return current;
  if (current?.id !== id) {
    const first = rows.length > 0 ? sortValueOf(id)(rows[0]) : undefined;
    return { id, desc: typeof first === 'number' };
  }
  const startedDesc = typeof (rows.length > 0 ? sortValueOf(id)(rows[0]) : undefined) === 'number';
  return current.desc === startedDesc ? { id, desc: !current.desc } : null;
}

function compare(a: SortValue, b: SortValue): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  const x = String(a);
  const y = String(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

/** The rows in the sort's order, rows without a value last either way; the same list without a sort. */
export function sortRows(rows: readonly MarkupRow[], sort: TableSort): readonly MarkupRow[] {
  if (!sort) return rows;
  const value = sortValueOf(sort.id);
  const keyed = rows.map((row, index) => ({ row, index, key: value(row) }));
  keyed.sort((a, b) => {
    if (a.key === undefined || b.key === undefined) {
      return a.key === b.key ? a.index - b.index : a.key === undefined ? 1 : -1;
    }
    const order = compare(a.key, b.key);
    return (sort.desc ? -order : order) || a.index - b.index;
  });
  return keyed.map((k) => k.row);
}
