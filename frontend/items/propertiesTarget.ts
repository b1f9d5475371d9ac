// What the properties panel edits: the selected markups of the page, or the
// active tool's defaults when none is selected. Reads come from the first
// selected markup; writes go to every selected one.
import type { MeasurementSystem } from '../model/units';
import { unitChange } from './unitChange';
import type { AppState } from '../store/appStore';
import { DEFAULT_PAGE_ID, ITEM_TYPES, type Markup, type MarkupProperties } from '../model/markup';

export type PropertiesTarget =
  | { kind: 'markup'; type: string; key: string; markup: Markup; properties: MarkupProperties }
  | { kind: 'defaults'; type: string; key: string; properties: MarkupProperties };

type TargetState = Pick<AppState, 'selectedMarkupIds' | 'currentProject' | 'currentPageId' | 'activeTool' | 'toolDefaults'>;

/**
 * The selected markups that lie on the current page, in selection order. A
 * selection left on another page by a page change is not edited here: the
 * panel then serves the active tool, as with nothing selected.
 */
export function selectedOnPage(state: Pick<AppState, 'selectedMarkupIds' | 'currentProject' | 'currentPageId'>): Markup[] {
  if (state.selectedMarkupIds.length === 0) return [];
  const list = state.currentProject?.markups?.[state.currentPageId ?? DEFAULT_PAGE_ID];
  if (!Array.isArray(list)) return [];
  const byId = new Map(list.map((m) => [m.id, m]));
  return state.selectedMarkupIds.flatMap((id) => byId.get(id) ?? []);
}

/** Null when no markup of the page is selected and the select tool is active. */
export function propertiesTarget(state: TargetState): PropertiesTarget | null {
  const [markup] = selectedOnPage(state);
  if (markup) return { kind: 'markup', type: markup.type, key: `markup:${markup.id}`, markup, properties: markup.properties ?? {} };
  if (state.activeTool === 'select') return null;
  const tool = state.activeTool;
  return { kind: 'defaults', type: tool, key: `tool:${tool}`, properties: state.toolDefaults[tool] ?? {} };
}

export function isItemType(type: string): boolean {
  return (ITEM_TYPES as readonly string[]).includes(type);
}

/** Writes one property to every selected markup of the page (one undo entry each), else to the active tool's defaults. */
export function writeValue(state: AppState, key: string, value: unknown): void {
  const change = { [key]: value };
  const selected = selectedOnPage(state);
  if (selected.length > 0) {
    for (const markup of selected) state.updateMarkup(markup.id, change);
  } else if (state.activeTool !== 'select') {
    state.updateToolDefault(state.activeTool, change);
  }
}

/** Every bracketed reference to the old name, renamed. */
export function renameInFormula(formula: string, oldName: string, newName: string): string {
  return formula.split(`[${oldName}]`).join(`[${newName}]`);
}

/** A new unit for every selected markup, or the active tool's defaults, each converted by its own old unit. */
export function writeUnit(state: AppState, unit: string, system: MeasurementSystem): void {
  const selected = selectedOnPage(state);
  if (selected.length > 0) {
    for (const markup of selected) {
      const change = unitChange(markup.type, markup.properties ?? {}, unit, system);
      if (change) state.updateMarkup(markup.id, change);
    }
  } else if (state.activeTool !== 'select') {
    const change = unitChange(state.activeTool, state.toolDefaults[state.activeTool] ?? {}, unit, system);
    if (change) state.updateToolDefault(state.activeTool, change);
  }
}
