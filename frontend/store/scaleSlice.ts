// Page scales in the store: kept in the project's pageMetadata, never in the
// undo history, saved with every other project change.
import type { Scale } from '../project/projectTypes';
import type { SliceContext } from './storeTypes';
import { calibratedScale } from '../model/calibration';
import { fallbackScale, isUsableScale } from '../model/presets';

export interface ScaleSlice {
  /** The page's stored scale, or the fallback when it has none (or an unusable one). */
  getPageScale(pageId: string): Scale;
  setPageScale(pageId: string, scale: Scale): void;
  calibratePage(pageId: string, pixelDistance: number, realDistance: number, unit: string): void;
}

export function createScaleSlice({ get }: SliceContext): ScaleSlice {
  function store(pageId: string, scale: Scale): void {
    const { currentProject, commitProjectChange } = get();
    if (!currentProject) return;
    commitProjectChange(null, (project) => ({
      ...project,
      pageMetadata: {
        ...project.pageMetadata,
        [pageId]: { ...project.pageMetadata?.[pageId], scale: { ...scale } },
      },
    }));
  }

  return {
    getPageScale(pageId) {
      const stored = get().currentProject?.pageMetadata?.[pageId]?.scale;
      return isUsableScale(stored) ? stored : fallbackScale(get().preferences.measurementSystem);
    },

    setPageScale(pageId, scale) {
      if (!isUsableScale(scale)) return;
      store(pageId, scale);
    },

    calibratePage(pageId, pixelDistance, realDistance, unit) {
      const scale = calibratedScale(pixelDistance, realDistance, unit);
      if (scale) store(pageId, scale);
    },
  };
}
