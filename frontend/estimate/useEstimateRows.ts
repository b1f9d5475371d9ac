// The estimate rows of the current project, recomputed when the project, the
// page scales or the company details change.
import { useMemo } from 'react';
import { useAppStore } from '../store/appStore';
import { computeEstimateRows, type EstimateRow } from './estimateRows';

export function useEstimateRows(): EstimateRow[] {
  const project = useAppStore((s) => s.currentProject);
  const preferences = useAppStore((s) => s.preferences);
  return useMemo(
    () => computeEstimateRows(project, useAppStore.getState().getPageScale, preferences.companyInfo, preferences.measurementSystem),
    // The fallback scale follows the measurement system, so all preferences count.
    [project, preferences],
  );
}
