// The estimate rows as CSV: fixed columns, the visible ones written, one line
// per item followed by its sub-item lines.
import { saveDialog } from '../platform/platform';
import { fs } from '../platform/fs';
import { toast } from '../platform/notices';
import { causeOf } from '../platform/texts';
import { SUB_ITEM_PREFIX, type EstimateRow, type EstimateSubItemLine } from './estimateRows';
import { inertSpreadsheetText } from './spreadsheetText';

type Cell = string | number | undefined;

interface CsvColumn {
  id: string;
  header: string;
  item(row: EstimateRow): Cell;
  subItem(line: EstimateSubItemLine, row: EstimateRow): Cell;
}

const CSV_COLUMNS: CsvColumn[] = [
  { id: 'group', header: 'Group', item: (r) => r.group, subItem: (_l, r) => r.group },
  { id: 'name', header: 'Name', item: (r) => r.name, subItem: (l) => SUB_ITEM_PREFIX + l.name },
  { id: 'type', header: 'Type', item: (r) => r.type, subItem: () => 'Sub-item' },
  { id: 'quantityDisplay', header: 'Quantity', item: (r) => r.quantity, subItem: (l) => l.quantity },
  { id: 'quantityDisplay', header: 'Unit', item: (r) => r.unit, subItem: (l) => l.unit },
  { id: 'unitPrice', header: 'Unit Price', item: (r) => r.unitPrice, subItem: (l) => l.unitPrice },
  { id: 'wastePercent', header: 'Waste %', item: (r) => r.wastePercent, subItem: () => undefined },
  { id: 'markupPercent', header: 'Markup %', item: (r) => r.markupPercent, subItem: () => undefined },
  // The sub-item lines follow their item, so the item's line carries its own total without them.
  { id: 'grandTotal', header: 'Total', item: (r) => r.itemTotal, subItem: (l) => l.total },
];

const NEEDS_QUOTES = /[,";\n\r]/;

function numberText(value: number): string {
  if (!Number.isFinite(value)) return '';
  if (Number.isInteger(value)) return String(value);
  return String(Math.round(value * 100) / 100);
}

function csvCell(value: Cell): string {
  if (value === undefined) return '';
  if (typeof value === 'number') return numberText(value);
  const text = inertSpreadsheetText(value);
  return NEEDS_QUOTES.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export function estimateRowsToCsv(rows: readonly EstimateRow[], columnIds: readonly string[]): string {
  const columns = CSV_COLUMNS.filter((c) => columnIds.includes(c.id));
  const lines = [columns.map((c) => csvCell(c.header)).join(',')];
  for (const row of rows) {
    lines.push(columns.map((c) => csvCell(c.item(row))).join(','));
    for (const line of row.subItems) lines.push(columns.map((c) => csvCell(c.subItem(line, row))).join(','));
  }
  return lines.join('\n');
}

export async function exportEstimatesCsv(rows: readonly EstimateRow[], columnIds: readonly string[], fileName = 'estimates.csv'): Promise<void> {
  if (rows.length === 0) {
    window.alert('No estimates to export.');
    return;
  }
  const text = '\uFEFF' + estimateRowsToCsv(rows, columnIds);
  const path = await saveDialog({ defaultPath: fileName, filters: [{ name: 'CSV File', extensions: ['csv'] }] });
  if (!path) return;
  try {
    // Through the file service, as the workbook: a browser download does nothing in this window.
    await fs.writeFile(path, new TextEncoder().encode(text));
  } catch (error) {
    console.error('CSV export failed:', error);
    toast.error('Failed to export CSV', { description: causeOf(error).includes(path) ? causeOf(error) : `${path}: ${causeOf(error)}`, duration: Infinity });
  }
}
