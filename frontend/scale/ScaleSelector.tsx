// The scale of the current page, chosen from the presets or calibrated.
import { useOutsidePress } from '../ui/useOutsidePress';
import { useMenuInWindow } from '../ui/useMenuInWindow';
import { useAppStore } from '../store/appStore';
import { PRESET_GROUPS, fallbackScale, isUsableScale } from '../model/presets';

export function ScaleSelector() {
  const pageId = useAppStore((s) => s.currentPageId);
  const hasProject = useAppStore((s) => s.currentProject !== null);
  const stored = useAppStore((s) => (s.currentPageId ? s.currentProject?.pageMetadata?.[s.currentPageId]?.scale : undefined));
  const system = useAppStore((s) => s.preferences.measurementSystem);
  const scale = pageId ? (isUsableScale(stored) ? stored : fallbackScale(system)) : null;
  const calibrating = useAppStore((s) => s.isCalibrating);
  const highlight = useAppStore((s) => s.highlightScaleSelector);
  const open = useAppStore((s) => s.isScaleMenuOpen);
  const setOpen = useAppStore((s) => s.setIsScaleMenuOpen);
  const root = useOutsidePress<HTMLDivElement>(open, () => setOpen(false));
  const menu = useMenuInWindow<HTMLDivElement>(open, { side: 'above' });

  if (!hasProject || !pageId || !scale) {
    return (
      <button type="button" id="scale-selector" className="scale-selector" disabled>
        No Page
      </button>
    );
  }

  function startCalibration(): void {
    const s = useAppStore.getState();
    s.setIsCalibrating(true);
    s.setHighlightScaleSelector(false);
    setOpen(false);
  }

  function choose(id: string): void {
    const s = useAppStore.getState();
    const preset = PRESET_GROUPS.flatMap((g) => g.scales).find((p) => p.id === id);
    if (!preset || !s.currentPageId) return;
    s.setPageScale(s.currentPageId, preset);
    s.setHighlightScaleSelector(false);
    setOpen(false);
  }

  const classes = ['scale-selector', calibrating ? 'warning' : '', highlight ? 'pulse-ring' : ''].filter(Boolean).join(' ');
  return (
    <div className="scale-selector-root" ref={root}>
      <button type="button" id="scale-selector" className={classes} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        {calibrating ? 'Calibrating...' : scale.name}
      </button>
      {open && (
        <div ref={menu} className="scale-menu" role="menu">
          <div className="scale-menu-heading">Manual Calibration</div>
          <button type="button" role="menuitem" onClick={startCalibration}>
            Calibrate Scale
          </button>
          {PRESET_GROUPS.map((group) => (
            <div key={group.heading}>
              <div className="scale-menu-heading">{group.heading}</div>
              {group.scales.map((preset) => (
                <button
                  key={preset.id}
                  type="button"
                  role="menuitemradio"
                  aria-checked={preset.id === scale.id}
                  data-scale-id={preset.id}
                  onClick={() => choose(preset.id)}
                >
                  {preset.id === scale.id ? '✓ ' : ''}
                  {preset.name}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
