// The user's preferences: each change writes them all to local storage at once.
import type { MeasurementSystem } from '../model/units';
import { loadPreferences, savePreferences, type Preferences } from './preferences';
import type { SliceContext } from './storeTypes';
import { buildToolDefaults, withMeasurementSystem, type ToolDefaults } from './toolDefaults';

export interface PreferencesSlice {
  preferences: Preferences;
  /** Properties given to new markups, per tool; their units follow the measurement system. */
  toolDefaults: ToolDefaults;
  setMeasurementSystem(system: MeasurementSystem): void;
  setPageViewMode(mode: Preferences['pageViewMode']): void;
  setThumbnailSize(size: number): void;
  setShowHelpGuideOnStartup(on: boolean): void;
  setSnapEnabled(on: boolean): void;
  toggleSnapEnabled(): void;
  setPdfMonochrome(on: boolean): void;
  togglePdfMonochrome(): void;
  setCompanyInfo(info: unknown): void;
}

export function createPreferencesSlice({ set, get, services }: SliceContext): PreferencesSlice {
  const preferences = loadPreferences(services.storage);

  function setPreference<K extends keyof Preferences>(key: K, value: Preferences[K], extra = {}): void {
    const next = { ...get().preferences, [key]: value };
    savePreferences(services.storage, next);
    set({ ...extra, preferences: next });
  }

  return {
    preferences,
    toolDefaults: buildToolDefaults(preferences.measurementSystem),
    setMeasurementSystem(system) {
      setPreference('measurementSystem', system, { toolDefaults: withMeasurementSystem(get().toolDefaults, system) });
    },
    setPageViewMode: (mode) => setPreference('pageViewMode', mode),
    setThumbnailSize: (size) => setPreference('thumbnailSize', size),
    setShowHelpGuideOnStartup: (on) => setPreference('showHelpGuideOnStartup', on),
    setSnapEnabled: (on) => setPreference('snapEnabled', on),
    toggleSnapEnabled: () => setPreference('snapEnabled', !get().preferences.snapEnabled),
    setPdfMonochrome: (on) => setPreference('pdfMonochrome', on),
    togglePdfMonochrome: () => setPreference('pdfMonochrome', !get().preferences.pdfMonochrome),
    setCompanyInfo: (info) => setPreference('companyInfo', info),
  };
}
