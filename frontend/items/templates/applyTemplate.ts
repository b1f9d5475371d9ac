// Applying a template: over the selected markups of its type, or over the
// defaults of its tool. Measured results are never carried over.
import type { StoreApi } from 'zustand';
import type { AppState } from '../../store/storeTypes';
import type { ItemTemplate } from '../../model/templateRecords';
import type { ToolId } from '../../store/toolDefaults';
import type { Markup } from '../../model/markup';
import { templateProperties } from '../../model/templateRecords';

function findOnAnyPage(state: AppState, id: string): Markup | undefined {
  for (const list of Object.values(state.currentProject?.markups ?? {})) {
    const found = Array.isArray(list) ? list.find((m) => m.id === id) : undefined;
    if (found) return found;
  }
  return undefined;
}

export function appliedNotice(changed: number): string {
  return `Template applied to ${changed} item${changed === 1 ? '' : 's'}`;
}

/** Over the selection in apply mode (answers how many markups changed), else over the tool defaults (answers null). */
export function applyTemplate(store: StoreApi<AppState>, template: ItemTemplate): number | null {
  console.log('[handleUseTemplate] Applying template:', template.name, template.toolType, template.properties);
  const state = store.getState();
  const properties = templateProperties(template.properties);
  if (state.templateApplyMode?.type === 'selection') {
    const targets = state.selectedMarkupIds.filter((id) => findOnAnyPage(state, id)?.type === template.toolType);
    if (targets.length > 0) {
      state.startHistoryBatch();
      for (const id of targets) store.getState().updateMarkup(id, { properties: templateProperties(properties) });
      store.getState().endHistoryBatch('applyTemplate');
    }
    store.getState().setTemplateApplyMode(null);
    store.getState().setSidebarView('properties');
    return targets.length;
  }
  const tool = template.toolType as ToolId;
  state.updateToolDefault(tool, properties);
  store.getState().setActiveTool(tool);
  store.getState().setSidebarView('properties');
  return null;
}
