// What the properties panel edits: the selected markups, or the active
// tool's defaults when nothing is selected. Reads come from the first
// selected markup; writes go to every selected one.
import { areaInUnit, lengthInUnit } from '../scale/units';
import type { AppState } from '../store/appStore';
import { DEFAULT_PAGE_ID, ITEM_TYPES, type Markup, type MarkupProperties } from '../store/markup';

export type PropertiesTarget =
  | { kind: 'markup'; type: string; key: string; markup: Markup; properties: MarkupProperties }
  | { kind: 'defaults'; type: string; key: string; properties: MarkupProperties };

type TargetState = Pick<AppState, 'selectedMarkupIds' | 'currentProject' | 'currentPageId' | 'activeTool' | 'toolDefaults'>;

/** Null when nothing is selected and the select tool is active, or the selected markup is not on the page. */
export function propertiesTarget(state: TargetState): PropertiesTarget | null {
  const [first] = state.selectedMarkupIds;
  if (first !== undefined) {
    const pageId = state.currentPageId ?? DEFAULT_PAGE_ID;
    const list = state.currentProject?.markups?.[pageId];
    const markup = Array.isArray(list) ? list.find((m) => m.id === first) : undefined;
    if (!markup) return null;
    return { kind: 'markup', type: markup.type, key: `markup:${markup.id}`, markup, properties: markup.properties ?? {} };
  }
  if (state.activeTool === 'select') return null;
  const tool = state.activeTool;
  return { kind: 'defaults', type: tool, key: `tool:${tool}`, properties: state.toolDefaults[tool] ?? {} };
}

export function isItemType(type: string): boolean {
  return (ITEM_TYPES as readonly string[]).includes(type);
}

/** Writes one property to every selected markup (one undo entry each), else to the active tool's defaults. */
export function writeValue(state: AppState, key: string, value: unknown): void {
  const change = { [key]: value };
  if (state.selectedMarkupIds.length > 0) {
    for (const id of state.selectedMarkupIds) state.updateMarkup(id, change);
  } else if (state.activeTool !== 'select') {
    state.updateToolDefault(state.activeTool, change);
  }
}

function numberOr0(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/** The measured quantity the formula editors start from, in the item's unit. */
export function currentQuantity(target: PropertiesTarget, pixelsPerFoot: number): number {
  const p = target.properties;
  const unit = typeof p.unit === 'string' ? p.unit : '';
  switch (target.type) {
    case 'count':
      return numberOr0(p.count);
    case 'segment':
    case 'linear':
      return lengthInUnit(numberOr0(p.value), unit, pixelsPerFoot);
    case 'area':
      return areaInUnit(Math.abs(numberOr0(p.value)), unit, pixelsPerFoot);
    default:
      return 0;
  }
}

/** Every bracketed reference to the old name, renamed. */
export function renameInFormula(formula: string, oldName: string, newName: string): string {
  return formula.split(`[${oldName}]`).join(`[${newName}]`);
}
