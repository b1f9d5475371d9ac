// The style sections shared by the General editors: colour, transparency,
// line thickness and type, label style.
import { Field, NumberInput, Slider, Switch } from './fields';
import { switchOf, textOf, type PropertyAccess } from './propertyAccess';
import { normaliseColour } from '../model/colour';
import { alphaFromPercent, alphaOf, labelFontSize, percentOf, screenThickness, shownThickness, thicknessFt, thicknessFtFromEntry } from './styleValues';

export const SWATCHES = ['#ef4444', '#f97316', '#eab308', '#16a34a', '#3b82f6', '#6366f1', '#a855f7', '#ec4899', '#0f0f12'];

export function ColourPicker({ label, value, onChange }: { label: string; value: string; onChange(colour: string): void }) {
  const current = value.toLowerCase();
  const custom = !SWATCHES.includes(current);
  return (
    <div className="prop-field">
      <span className="prop-label">{label}</span>
      <div className="swatches" role="group" aria-label={label}>
        {SWATCHES.map((s) => (
          <button key={s} type="button" className="swatch" title={s} aria-label={s} aria-pressed={s === current} style={{ background: s }} onClick={() => onChange(s)} />
        ))}
        <label className="swatch swatch-custom" aria-pressed={custom} title="Custom colour" style={custom ? { background: value } : undefined}>
          <input type="color" aria-label="Custom colour" value={normaliseColour(value)} onChange={(e) => onChange(normaliseColour(e.target.value))} />
        </label>
      </div>
    </div>
  );
}

export function ColourSection({ access, label = 'Color', fallback }: { access: PropertyAccess; label?: string; fallback: string }) {
  return <ColourPicker label={label} value={textOf(access.properties, 'color', fallback)} onChange={(c) => access.set('color', c)} />;
}

export function Transparency({ access, fallback }: { access: PropertyAccess; fallback: number }) {
  const percent = percentOf(alphaOf(access.properties, fallback));
  return (
    <div className="prop-field">
      <span className="prop-label">
        Transparency <span className="prop-value">{percent}%</span>
      </span>
      <Slider label="Transparency" value={percent} min={0} max={100} step={1} onChange={(v) => access.set('alpha', alphaFromPercent(v))} />
    </div>
  );
}

export function LineThickness({ access }: { access: PropertyAccess }) {
  const { properties, metric } = access;
  const realWorld = properties.realWorldThickness === true;
  const unit = metric ? 'm' : 'ft';
  const shown = shownThickness(thicknessFt(properties), metric);
  return (
    <div className="prop-field">
      <span className="prop-label">
        Line Thickness <span className="prop-value">{realWorld ? `${shown} ${unit}` : `${screenThickness(properties)}px`}</span>
      </span>
      <Switch label="Scale with drawing" checked={realWorld} onChange={(on) => access.set('realWorldThickness', on)} />
      {realWorld ? (
        <>
          <Field label={`Thickness (${unit})`}>
            {(id) => (
              <NumberInput
                id={id}
                value={shown}
                min={0.01}
                step={metric ? 0.01 : 0.1}
                parse={(text) => thicknessFtFromEntry(text, metric)}
                onChange={(ft) => access.set('lineThicknessFt', ft)}
              />
            )}
          </Field>
          {access.pixelsPerFoot <= 1 && <p className="prop-warning">Calibrate the page scale for accurate real-world thickness.</p>}
        </>
      ) : (
        <Slider label="Line Thickness" value={screenThickness(properties)} min={1} max={50} step={1} onChange={(v) => access.set('lineThickness', v)} />
      )}
    </div>
  );
}

const LINE_TYPES = [
  { value: 'solid', label: 'Solid', dash: undefined },
  { value: 'dashed', label: 'Dashed', dash: '6 4' },
  { value: 'dotted', label: 'Dotted', dash: '1.5 3' },
] as const;

export function LineType({ access }: { access: PropertyAccess }) {
  const stored = access.properties.lineType;
  const current = stored === 'dashed' || stored === 'dotted' ? stored : 'solid';
  return (
    <div className="prop-field">
      <span className="prop-label">Line Type</span>
      <div className="prop-buttons">
        {LINE_TYPES.map((t) => (
          <button key={t.value} type="button" aria-pressed={t.value === current} onClick={() => access.set('lineType', t.value)}>
            <svg width="28" height="6" aria-hidden="true">
              <line x1="1" y1="3" x2="27" y2="3" stroke="currentColor" strokeWidth="2" strokeDasharray={t.dash} />
            </svg>
            {t.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function LabelStyle({ access, defaultSize, withColour = true }: { access: PropertyAccess; defaultSize: number; withColour?: boolean }) {
  const { properties } = access;
  const size = labelFontSize(properties, defaultSize);
  const colour = textOf(properties, 'labelColor', '');
  return (
    <div className="prop-field">
      <h4 className="prop-heading">Label Style</h4>
      <span className="prop-label">
        Font size <span className="prop-value">{size}px</span>
      </span>
      <Slider label="Font size" value={size} min={8} max={36} step={1} onChange={(v) => access.set('labelFontSize', v)} />
      {withColour &&
        (colour === '' ? (
          <div className="prop-row">
            <span className="prop-label">Color</span>
            <span className="muted">Auto (theme-adaptive)</span>
            <button type="button" onClick={() => access.set('labelColor', '#000000')}>
              Pick a custom color
            </button>
          </div>
        ) : (
          <>
            <ColourPicker label="Color" value={colour} onChange={(c) => access.set('labelColor', c)} />
            <button type="button" onClick={() => access.set('labelColor', '')}>
              Auto
            </button>
          </>
        ))}
      <Switch label="Bold" checked={switchOf(properties, 'labelBold')} onChange={(on) => access.set('labelBold', on)} />
    </div>
  );
}

/** Colour, transparency, thickness and line type: the whole style of a drawing or highlight. */
export function StrokeStyle({ access, colour, alpha }: { access: PropertyAccess; colour: string; alpha: number }) {
  return (
    <>
      <ColourSection access={access} fallback={colour} />
      <Transparency access={access} fallback={alpha} />
      <LineThickness access={access} />
      <LineType access={access} />
    </>
  );
}
