// Item templates held by the store; filled by the template actions.
import type { SliceContext } from './storeTypes';

export interface ItemTemplate {
  id: string;
  name: string;
  description?: string;
  toolType: string;
  properties: Record<string, unknown>;
  source?: string;
  category?: string;
}

export interface TemplatesSlice {
  templates: ItemTemplate[];
  isLoadingTemplates: boolean;
  selectedTemplateCategory: string;
  setSelectedTemplateCategory(category: string): void;
}

export function createTemplatesSlice({ set }: SliceContext): TemplatesSlice {
  return {
    templates: [],
    isLoadingTemplates: false,
    selectedTemplateCategory: 'All',
    setSelectedTemplateCategory: (category) => set({ selectedTemplateCategory: category }),
  };
}
