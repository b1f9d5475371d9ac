// The application store: its slices merged into one object, in order.
import { create } from 'zustand';
import { createAutoCountSlice } from './autoCountSlice';
import { createCompareSlice } from './compareSlice';
import { createPanelsSlice } from './panelsSlice';
import { createPreferencesSlice } from './preferencesSlice';
import { createScaleSlice } from './scaleSlice';
import { createMarkupSlice } from './markupSlice';
import { createProjectSlice } from './projectSlice';
import { defaultServices, type StoreServices } from './services';
import type { AppState } from './storeTypes';
import { createTemplatesSlice } from './templatesSlice';
import { createUiSlice } from './uiSlice';

export type { AppState } from './storeTypes';

export function createAppStore(services: StoreServices = defaultServices()) {
  return create<AppState>()((set, get) => {
    const context = { set, get, services };
    return {
      ...createProjectSlice(context),
      ...createMarkupSlice(context),
      ...createUiSlice(context),
      ...createPreferencesSlice(context),
      ...createPanelsSlice(context),
      ...createAutoCountSlice(context),
      ...createCompareSlice(context),
      ...createTemplatesSlice(context),
      ...createScaleSlice(context),
    };
  });
}

export const useAppStore = createAppStore();

// Under remote control (the end-to-end suite) the store is reached the way
// the views reach it.
if (globalThis.navigator?.webdriver === true) {
  (globalThis as { __BREVANTILE_STORE__?: typeof useAppStore }).__BREVANTILE_STORE__ = useAppStore;
}
