// The user's preferences, kept in the web view's local storage.
import type { KeyValueStorage } from '../project/migrationService';
import type { MeasurementSystem } from '../model/units';

export const PREFERENCES_KEY = 'brevantile_prefs';

export interface Preferences {
  measurementSystem: MeasurementSystem;
  pageViewMode: 'list' | 'thumbnail';
  thumbnailSize: number;
  showHelpGuideOnStartup: boolean;
  snapEnabled: boolean;
  pdfMonochrome: boolean;
  /** Written with the others but never read back. */
  companyInfo?: unknown;
}

export const DEFAULT_PREFERENCES: Preferences = {
  measurementSystem: 'imperial',
  pageViewMode: 'list',
  thumbnailSize: 100,
  showHelpGuideOnStartup: true,
  snapEnabled: true,
  pdfMonochrome: false,
};

export function loadPreferences(storage: KeyValueStorage | null): Preferences {
  try {
    const text = storage?.getItem(PREFERENCES_KEY);
    if (!text) return { ...DEFAULT_PREFERENCES };
    const stored = JSON.parse(text) as Partial<Preferences>;
    return {
      measurementSystem: stored.measurementSystem === 'metric' ? 'metric' : 'imperial',
      pageViewMode: stored.pageViewMode === 'thumbnail' ? 'thumbnail' : 'list',
      thumbnailSize: typeof stored.thumbnailSize === 'number' && stored.thumbnailSize > 0 ? stored.thumbnailSize : DEFAULT_PREFERENCES.thumbnailSize,
      showHelpGuideOnStartup: stored.showHelpGuideOnStartup !== false,
      snapEnabled: stored.snapEnabled !== false,
      pdfMonochrome: stored.pdfMonochrome === true,
    };
  } catch (error) {
    console.error('Failed to load preferences', error);
    return { ...DEFAULT_PREFERENCES };
  }
}

export function savePreferences(storage: KeyValueStorage | null, preferences: Preferences): void {
  try {
    storage?.setItem(PREFERENCES_KEY, JSON.stringify(preferences));
  } catch (error) {
    console.error('Failed to save preferences', error);
  }
}
