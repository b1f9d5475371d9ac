// The finished estimate that both outputs print: the company and job
// headers, one line per row (and per sub-item when listed), and the totals
// reconciled with the rows' tax.
import { debugWarn } from '../platform/debug';
import type { CompanyState } from './companyDefaults';
import { SUB_ITEM_PREFIX, UNGROUPED, type EstimateRow } from './estimateRows';
import { formatQuantity, sumCents, taxOn } from '../model/numberFormat';

export interface JobState {
  estimateNumber: string;
  date: string;
  clientName: string;
  clientCompany: string;
  clientAddress: string;
  clientCity: string;
  clientState: string;
  clientZip: string;
  clientPhone: string;
  description: string;
  notes: string;
  includeTax: boolean;
  includeSubItems: boolean;
  validFor: string;
}

export interface EstimateItem {
  description: string;
  quantity: number;
  quantityDisplay?: string;
  price: number;
  total: number;
  group: string;
  unit?: string;
}

export interface EstimateTotals {
  itemsSubtotal: number;
  adjustments: number;
  tax: number;
  grandTotal: number;
}

export interface EstimateData {
  company: CompanyState;
  job: JobState & { dateDisplay?: string };
  items: EstimateItem[];
  totals: EstimateTotals;
}

const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The calendar day the user is living in, YYYY-MM-DD. */
export function localDateText(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function newJobState(now: Date, random: () => number = Math.random): JobState {
  return {
    estimateNumber: `EST-${Math.floor(random() * 10000)}`,
    date: localDateText(now),
    clientName: '',
    clientCompany: '',
    clientAddress: '',
    clientCity: '',
    clientState: '',
    clientZip: '',
    clientPhone: '',
    description: '',
    notes: '',
    includeTax: false,
    includeSubItems: false,
    validFor: 'Valid for 30 days',
  };
}

/** The stored job details over a fresh job; the switches are off unless stored on. */
export function openingJob(fresh: JobState, stored: unknown): JobState {
  if (!stored || typeof stored !== 'object') return fresh;
  const job = stored as Partial<JobState>;
  return { ...fresh, ...job, includeTax: job.includeTax === true, includeSubItems: job.includeSubItems === true };
}

/** A YYYY-MM-DD date is that day in local time; an unreadable date stays as typed. */
export function dateDisplay(date: string): string {
  const day = ISO_DAY.exec(date);
  const parsed = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(date);
  if (Number.isNaN(parsed.getTime())) return date;
  return parsed.toLocaleDateString(undefined, { dateStyle: 'medium' });
}

function finiteOr0(value: number | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function rowLines(row: EstimateRow, includeSubItems: boolean): EstimateItem[] {
  const group = row.group || UNGROUPED;
  const quantity = row.quantity ?? 0;
  const lines: EstimateItem[] = [
    {
      description: row.name || 'Item',
      quantity,
      quantityDisplay: row.quantityDisplay || String(quantity),
      price: row.unitPrice ?? 0,
      total: (includeSubItems ? row.itemTotal : row.grandTotal) ?? 0,
      group,
      unit: row.unit || 'EA',
    },
  ];
  if (!includeSubItems) return lines;
  for (const sub of row.subItems) {
    lines.push({
      description: SUB_ITEM_PREFIX + sub.name,
      quantity: sub.quantity ?? 0,
      quantityDisplay: formatQuantity(sub.quantity ?? 0) + (sub.unit ? ` ${sub.unit}` : ''),
      price: sub.unitPrice ?? 0,
      total: sub.total ?? 0,
      group,
      unit: sub.unit || 'EA',
    });
  }
  return lines;
}

function withFiniteNumbers(line: EstimateItem): EstimateItem {
  const clean = { ...line, quantity: finiteOr0(line.quantity), price: finiteOr0(line.price), total: finiteOr0(line.total) };
  if (clean.quantity !== line.quantity || clean.price !== line.price || clean.total !== line.total) {
    debugWarn('[estimate] line with a number that is not finite:', line);
  }
  return clean;
}

export interface SummedTotals {
  subtotal: number;
  tax: number;
  total: number;
}

/** The pre-tax amounts summed in cents, the tax once on that subtotal, and their sum. */
export function summedTotals(preTaxAmounts: readonly number[], taxPercent: number): SummedTotals {
  const subtotal = sumCents(preTaxAmounts);
  const tax = taxOn(subtotal, taxPercent);
  return { subtotal, tax, total: sumCents([subtotal, tax]) };
}

export function assembleEstimate(rows: readonly EstimateRow[], company: CompanyState, job: JobState): EstimateData {
  const items = rows.flatMap((row) => rowLines(row, job.includeSubItems)).map(withFiniteNumbers);
  // The printed lines are what the totals sum, so they add up on paper.
  const { subtotal, tax, total } = summedTotals(
    items.map((line) => line.total),
    job.includeTax ? company.taxPercent : 0,
  );
  const adjustments = sumCents(rows.flatMap((row) => [row.wasteAmount ?? 0, row.markupAmount ?? 0]));
  return {
    company,
    job: { ...job, dateDisplay: dateDisplay(job.date) },
    items,
    totals: { itemsSubtotal: sumCents([subtotal, -adjustments]), adjustments, tax, grandTotal: total },
  };
}

/** The error toast's text for a failed export of `format`. */
export function exportErrorText(error: unknown, format: 'pdf' | 'xlsx'): string {
  const text = error instanceof Error ? error.message : String(error);
  const head = text.slice(0, 500);
  if (text.includes('Typst compile failed')) return head;
  if (text.includes('compile')) return `PDF generation failed: ${head}`;
  if (/permission|access|denied/.test(text)) return 'Cannot write file — it may be open in another program.';
  return `Failed to generate ${format.toUpperCase()}: ${head}`;
}
