// The rail's settings menu: units, theme and monochrome pages.
import { useState } from 'react';
import { useOutsidePress } from '../../ui/useOutsidePress';
import { useMenuInWindow } from '../../ui/useMenuInWindow';
import { useAppStore } from '../../store/appStore';
import { capitalised } from '../../platform/texts';
import { THEME_KEY, setTheme, useTheme, type Theme } from '../../ui/theme';

const THEMES: Theme[] = ['light', 'dark', 'system'];

/** The choice the menu shows: "system" while nothing is stored, else the theme in effect. */
export function menuTheme(stored: string | null, inEffect: Theme): Theme {
  return stored === null ? 'system' : inEffect;
}

function storedTheme(): string | null {
  try {
    return globalThis.localStorage?.getItem(THEME_KEY) ?? null;
  } catch (error) {
    console.error('Failed to read the stored theme', error);
    return null;
  }
}

export function SettingsMenu() {
  const [open, setOpen] = useState(false);
  const system = useAppStore((s) => s.preferences.measurementSystem);
  const mono = useAppStore((s) => s.preferences.pdfMonochrome);
  const { setMeasurementSystem, togglePdfMonochrome } = useAppStore.getState();
  const theme = menuTheme(storedTheme(), useTheme().theme);
  const root = useOutsidePress<HTMLDivElement>(open, () => setOpen(false));
  const menu = useMenuInWindow<HTMLDivElement>(open, { side: 'beside' });

  return (
    <div className="settings" ref={root}>
      <button type="button" className="icon-button" title="Settings" aria-label="Settings" aria-expanded={open} onClick={() => setOpen(!open)}>
        ⚙
      </button>
      {open && (
        <div ref={menu} className="menu settings-menu" role="menu">
          <div className="menu-heading">Settings</div>
          <div className="menu-group" role="group" aria-label={`Units: ${system === 'metric' ? 'Metric' : 'Imperial'}`}>
            <div className="menu-label">Units: {system === 'metric' ? 'Metric' : 'Imperial'}</div>
            <button type="button" role="menuitemradio" aria-checked={system === 'imperial'} onClick={() => setMeasurementSystem('imperial')}>
              Imperial (ft, in)
            </button>
            <button type="button" role="menuitemradio" aria-checked={system === 'metric'} onClick={() => setMeasurementSystem('metric')}>
              Metric (m, cm)
            </button>
          </div>
          <div className="menu-group" role="group" aria-label={`Theme: ${capitalised(theme)}`}>
            <div className="menu-label">Theme: {capitalised(theme)}</div>
            {THEMES.map((t) => (
              <button key={t} type="button" role="menuitemradio" aria-checked={theme === t} onClick={() => setTheme(t)}>
                {capitalised(t)}
              </button>
            ))}
          </div>
          <button type="button" role="menuitemcheckbox" aria-checked={mono} onClick={togglePdfMonochrome}>
            Monochrome PDF
          </button>
        </div>
      )}
    </div>
  );
}
