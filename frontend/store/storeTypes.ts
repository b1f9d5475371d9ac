import type { AutoCountSlice } from './autoCountSlice';
import type { CompareSlice } from './compareSlice';
import type { PanelsSlice } from './panelsSlice';
import type { PreferencesSlice } from './preferencesSlice';
import type { ScaleSlice } from './scaleSlice';
import type { MarkupSlice } from './markupSlice';
import type { ProjectSlice } from './projectSlice';
import type { StoreServices } from './services';
import type { TemplatesSlice } from './templatesSlice';
import type { UiSlice } from './uiSlice';

export type AppState = ProjectSlice & MarkupSlice & UiSlice & PreferencesSlice & PanelsSlice & AutoCountSlice & CompareSlice & TemplatesSlice & ScaleSlice;

export type SetState = (partial: Partial<AppState> | ((state: AppState) => Partial<AppState>)) => void;
export type GetState = () => AppState;

export interface SliceContext {
  set: SetState;
  get: GetState;
  services: StoreServices;
}
