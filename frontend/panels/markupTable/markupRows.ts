// The markup table's rows: the priced markups of one page, and their groups.
import { formulaResult } from '../../model/itemQuantity';
import { formatMarkupQuantity, measuredQuantity } from '../../model/markupQuantity';
import type { Project } from '../../project/projectTypes';
import { isUsableScale } from '../../model/presets';
import type { MeasurementSystem } from '../../model/units';
import { DEFAULT_PAGE_ID, type Markup } from '../../model/markup';
import type { GroupsExpanded } from '../../store/panelsSlice';

const UNGROUPED = 'Ungrouped';

const UNLISTED_TYPES = new Set(['legend', 'ruler', 'note', 'draw', 'highlight']);

export interface MarkupRow {
  id: string;
  markup: Markup;
  color: string;
  name: string;
  type: string;
  quantityDisplay: string;
  quantityValue: number;
  formulaValue: number | undefined;
  formulaDisplay: string;
  unitPrice: number;
  totalCost: number;
  group: string;
  isHidden: boolean;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function hasPoint(m: Markup): boolean {
  return Array.isArray(m.paths) && m.paths.some((path) => Array.isArray(path) && path.length > 0);
}

/** The quantity the row prices: areas negative when their value is, or as deductions. */
function rowQuantity(m: Markup, pixelsPerFoot: number, system: MeasurementSystem): number {
  const magnitude = measuredQuantity(m, pixelsPerFoot, system);
  const p = m.properties ?? {};
  const negative = m.type === 'area' && ((typeof p.value === 'number' && p.value < 0) || p.deduction === true);
  return negative && magnitude !== 0 ? -magnitude : magnitude;
}

function formatFormulaResult(value: number | undefined, locale?: string): string {
  return value === undefined ? '-' : value.toLocaleString(locale, { maximumFractionDigits: 2 });
}

function buildRow(m: Markup, pixelsPerFoot: number, system: MeasurementSystem, locale?: string): MarkupRow {
  const p = m.properties ?? {};
  const quantityValue = rowQuantity(m, pixelsPerFoot, system);
  const formulaValue = formulaResult(p, quantityValue);
  const unitPrice = typeof p.unitCost === 'number' && Number.isFinite(p.unitCost) ? p.unitCost : 0;
  return {
    id: m.id,
    markup: m,
    color: text(p.color) || '#000',
    name: text(p.name) || m.type,
    type: m.type,
    quantityDisplay: formatMarkupQuantity(m, pixelsPerFoot, system),
    quantityValue,
    formulaValue,
    formulaDisplay: formatFormulaResult(formulaValue, locale),
    unitPrice,
    totalCost: (formulaValue ?? quantityValue) * unitPrice,
    group: text(p.group) || UNGROUPED,
    isHidden: p.hidden === true,
  };
}

function pageKeyOf(pageId: string | null): string {
  return pageId ?? DEFAULT_PAGE_ID;
}

/** The page's scale factor; 1 on a page without a usable scale. */
function pageScaleFactor(project: Project, pageKey: string): number {
  const scale = project.pageMetadata?.[pageKey]?.scale;
  return isUsableScale(scale) ? scale.pixelsPerFoot : 1;
}

interface CachedRow {
  pixelsPerFoot: number;
  system: MeasurementSystem;
  locale: string | undefined;
  row: MarkupRow;
}

// Markups are never changed in place, so a markup object that is still on the
// page keeps its row: a keystroke rebuilds the row it changed, not the page's.
const rowCache = new WeakMap<Markup, CachedRow>();

function rowOf(m: Markup, pixelsPerFoot: number, system: MeasurementSystem, locale?: string): MarkupRow {
  const cached = rowCache.get(m);
  if (cached && cached.pixelsPerFoot === pixelsPerFoot && cached.system === system && cached.locale === locale) return cached.row;
  const row = buildRow(m, pixelsPerFoot, system, locale);
  rowCache.set(m, { pixelsPerFoot, system, locale, row });
  return row;
}

/** The page's markups that the table lists, and the scale their rows are measured with. */
export function listedMarkups(project: Project, pageId: string | null): { markups: Markup[]; pixelsPerFoot: number } {
  const pageKey = pageKeyOf(pageId);
  const list = project.markups?.[pageKey];
  if (!Array.isArray(list)) return { markups: [], pixelsPerFoot: 1 };
  const markups = list.filter((m) => m && (!m.pageId || m.pageId === pageKey) && !UNLISTED_TYPES.has(m.type) && hasPoint(m));
  return { markups, pixelsPerFoot: pageScaleFactor(project, pageKey) };
}

/** `system` gives the unit of markups that name none of their own dimension. */
export function buildMarkupRows(project: Project, pageId: string | null, system: MeasurementSystem, locale?: string): MarkupRow[] {
  const { markups, pixelsPerFoot } = listedMarkups(project, pageId);
  return markups.map((m) => rowOf(m, pixelsPerFoot, system, locale));
}

/**
 * The rows of `markups` from `into.length` on, until `deadline` (a performance.now()
 * time) passes: the rows of a large page are built over several turns.
 */
export function buildRowsUntil(markups: readonly Markup[], pixelsPerFoot: number, system: MeasurementSystem, into: MarkupRow[], deadline: number): void {
  for (let i = into.length; i < markups.length; i++) {
    into.push(rowOf(markups[i], pixelsPerFoot, system));
    if ((i & 255) === 255 && performance.now() > deadline) return;
  }
}

/** Groups in the order of their first rows; rows keep their order inside a group. */
export function groupRows<T extends { group: string }>(rows: readonly T[]): { group: string; rows: T[] }[] {
  const groups = new Map<string, T[]>();
  for (const row of rows) {
    const members = groups.get(row.group);
    if (members) members.push(row);
    else groups.set(row.group, [row]);
  }
  return [...groups].map(([group, members]) => ({ group, rows: members }));
}

export function isGroupExpanded(expanded: GroupsExpanded, group: string): boolean {
  return expanded === true || expanded[group] !== false;
}

export function withGroupToggled(expanded: GroupsExpanded, group: string): Record<string, boolean> {
  return { ...(expanded === true ? {} : expanded), [group]: !isGroupExpanded(expanded, group) };
}
