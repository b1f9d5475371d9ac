// The takeoff priced: one row per item (markups sharing a recording group
// are one item), each markup measured at its own page's scale, priced by the
// primary markup's properties.
import { pricedQuantity, subItemQuantities } from '../model/itemQuantity';
import { itemUnit, measuredQuantity } from '../model/markupQuantity';
import type { Markup } from '../project/markupTypes';
import type { Project, Scale } from '../project/projectTypes';
import type { MeasurementSystem } from '../model/units';
import { formatQuantity, roundCents, sumCents, taxOn } from '../model/numberFormat';

export interface EstimateSubItemLine {
  name: string;
  quantity: number;
  unit: string;
  unitPrice: number;
  total: number;
}

export interface EstimateRow {
  id: string;
  markupIds: string[];
  pageIds: string[];
  markup: Markup;
  color: string;
  name: string;
  type: string;
  quantity: number;
  quantityDisplay: string;
  unit: string;
  unitPrice: number;
  itemTotal: number;
  subItemsTotal: number;
  grandTotal: number;
  group: string;
  hasSubItems: boolean;
  subItems: EstimateSubItemLine[];
  wastePercent: number;
  markupPercent: number;
  wasteAmount: number;
  markupAmount: number;
  taxAmount: number;
  grandTotalWithTax: number;
}

export const UNGROUPED = 'Ungrouped';
/** How a sub-item line is named in the exports, under its item. */
export const SUB_ITEM_PREFIX = '  ↳ ';

const VISUAL_ONLY_TYPES = new Set(['legend', 'ruler', 'note', 'draw', 'highlight']);

interface ItemMarkups {
  id: string;
  markups: Markup[];
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function finiteOr0(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function numberOr0(value: unknown): number {
  return typeof value === 'number' ? value : 0;
}

/** Items in the order their key was first met, pages in key order. */
function collectItems(markups: Record<string, Markup[]> | undefined): ItemMarkups[] {
  const items = new Map<string, Markup[]>();
  for (const list of Object.values(markups ?? {})) {
    if (!Array.isArray(list)) continue;
    for (const markup of list) {
      if (VISUAL_ONLY_TYPES.has(markup.type)) continue;
      const key = text(markup.properties?.recordingGroupId) || markup.id;
      const members = items.get(key);
      if (members) members.push(markup);
      else items.set(key, [markup]);
    }
  }
  return [...items].map(([id, list]) => ({ id, markups: list }));
}

/** The markup's own contribution to its item's quantity, at its own page's scale; deductions lower it. */
function measuredContribution(markup: Markup, pixelsPerFoot: number, system: MeasurementSystem): number {
  const props = markup.properties ?? {};
  if (typeof props.value !== 'number' && markup.type !== 'count') return 0;
  const measured = measuredQuantity(markup, pixelsPerFoot, system);
  const deducted = markup.type === 'area' && ((props.value as number) < 0 || props.deduction === true);
  return deducted ? -measured : measured;
}

function subItemLines(primary: Markup, measured: number): EstimateSubItemLine[] {
  const props = primary.properties ?? {};
  const subItems: Record<string, unknown>[] = Array.isArray(props.subItems) ? props.subItems : [];
  const quantities = subItemQuantities(subItems, props.variables, measured);
  return subItems.map((sub, i) => {
    const quantity = quantities[i] ?? 0;
    const unitPrice = numberOr0(sub?.unitPrice);
    return { name: text(sub?.name) ?? '', quantity, unit: text(sub?.unit) ?? '', unitPrice, total: roundCents(quantity * unitPrice) };
  });
}

function unitPriceOf(unitCost: number, grandTotal: number, quantity: number): number {
  if (unitCost !== 0) return unitCost;
  const magnitude = Math.abs(quantity);
  return grandTotal > 0 && magnitude !== 0 ? grandTotal / magnitude : 0;
}

function priceItem(item: ItemMarkups, scaleOf: (pageId: string) => Scale, system: MeasurementSystem, taxPercent: number): EstimateRow {
  const primary = item.markups.find((m) => m.id === item.id) ?? item.markups[0];
  const props = primary.properties ?? {};
  let measured = 0;
  const pageIds: string[] = [];
  for (const markup of item.markups) {
    if (!pageIds.includes(markup.pageId)) pageIds.push(markup.pageId);
    measured += measuredContribution(markup, scaleOf(markup.pageId).pixelsPerFoot, system);
  }
  const quantity = pricedQuantity(props, measured);
  const unit = itemUnit(item.markups.some((m) => m.type === 'count') ? 'count' : primary.type, props, system);
  const unitCost = numberOr0(props.unitCost);
  // Every amount in cents before it is summed, so the documents add up.
  const base = roundCents((Number.isFinite(quantity) ? quantity : 0) * unitCost);
  const wastePercent = finiteOr0(props.wastePercent);
  const markupPercent = finiteOr0(props.markupPercent);
  const wasteAmount = roundCents((base * wastePercent) / 100);
  const markupAmount = roundCents((base * markupPercent) / 100);
  const itemTotal = sumCents([base, wasteAmount, markupAmount]);
  const subItems = subItemLines(primary, measured);
  const subItemsTotal = sumCents(subItems.map((line) => line.total));
  const grandTotal = sumCents([itemTotal, subItemsTotal]);
  const taxAmount = taxOn(grandTotal, taxPercent);
  const deduction = props.deduction === true ? ' (Ded)' : '';
  return {
    id: item.id,
    markupIds: item.markups.map((m) => m.id),
    pageIds,
    markup: primary,
    color: text(props.color) ?? '#000',
    name: text(props.name) || primary.type,
    type: primary.type,
    quantity,
    quantityDisplay: `${formatQuantity(quantity)} ${unit}${deduction}`,
    unit,
    unitPrice: unitPriceOf(unitCost, grandTotal, quantity),
    itemTotal,
    subItemsTotal,
    grandTotal,
    group: text(props.group)?.trim() || UNGROUPED,
    hasSubItems: subItems.length > 0,
    subItems,
    wastePercent,
    markupPercent,
    wasteAmount,
    markupAmount,
    taxAmount,
    grandTotalWithTax: sumCents([grandTotal, taxAmount]),
  };
}

export function estimateTaxPercent(project: Pick<Project, 'jobInfo'>, companyInfo: unknown): number {
  const includeTax = (project.jobInfo as { includeTax?: unknown } | undefined)?.includeTax === true;
  const percent = (companyInfo as { taxPercent?: unknown } | undefined)?.taxPercent;
  return includeTax && typeof percent === 'number' && percent !== 0 ? percent : 0;
}

export function computeEstimateRows(
  project: Project | null | undefined,
  getPageScale: (pageId: string) => Scale,
  companyInfo: unknown,
  system: MeasurementSystem,
): EstimateRow[] {
  if (!project) return [];
  const taxPercent = estimateTaxPercent(project, companyInfo);
  return collectItems(project.markups).map((item) => priceItem(item, getPageScale, system, taxPercent));
}
