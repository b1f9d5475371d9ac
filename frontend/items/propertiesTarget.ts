// What the properties panel edits: the selected markups, or the active
// tool's defaults when nothing is selected. Reads come from the first
// selected markup; writes go to every selected one.
import type { MeasurementSystem } from '../model/units';
import { unitChange } from './unitChange';
import type { AppState } from '../store/appStore';
import { DEFAULT_PAGE_ID, ITEM_TYPES, type Markup, type MarkupProperties } from '../model/markup';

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

/** Every bracketed reference to the old name, renamed. */
export function renameInFormula(formula: string, oldName: string, newName: string): string {
  return formula.split(`[${oldName}]`).join(`[${newName}]`);
}

/** A new unit for every selected markup, or the active tool's defaults, each converted by its own old unit. */
export function writeUnit(state: AppState, unit: string, system: MeasurementSystem): void {
  if (state.selectedMarkupIds.length > 0) {
    const page = state.currentProject?.markups?.[state.currentPageId ?? DEFAULT_PAGE_ID];
    for (const id of state.selectedMarkupIds) {
      const markup = Array.isArray(page) ? page.find((m) => m.id === id) : undefined;
      const change = markup && unitChange(markup.type, markup.properties ?? {}, unit, system);
      if (change) state.updateMarkup(id, change);
    }
  } else if (state.activeTool !== 'select') {
    const change = unitChange(state.activeTool, state.toolDefaults[state.activeTool] ?? {}, unit, system);
    if (change) state.updateToolDefault(state.activeTool, change);
  }
}
