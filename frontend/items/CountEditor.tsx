// The General editor of counts: symbol, optional real-world size, prices.
import { Field, NumberInput, PropertiesStyleTabs, Slider, Switch, TextInput } from './fields';
import { ItemFormula, NameAndGroup, PriceFields } from './ItemFields';
import { numberOf, switchOf, textOf, type PropertyAccess } from './propertyAccess';
import { ColourSection, LabelStyle, Transparency } from './StyleSections';
import { feetFromEntry, shownFeet } from './styleValues';

const SHAPES = ['circle', 'square', 'triangle'] as const;

function CustomDimensions({ access }: { access: PropertyAccess }) {
  const { properties: p, metric } = access;
  const on = switchOf(p, 'useCustomSize');
  const unit = metric ? 'm' : 'ft';
  const placeholder = metric ? '0.30' : '1.00';
  return (
    <div className="prop-field">
      <Switch label="Custom Dimensions" checked={on} onChange={(v) => access.set('useCustomSize', v)} />
      {on && (
        <>
          {(['symbolWidth', 'symbolHeight'] as const).map((key) => (
            <Field key={key} label={`${key === 'symbolWidth' ? 'Width' : 'Height'} (${unit})`}>
              {(id) => (
                <NumberInput
                  id={id}
                  value={shownFeet(p[key], metric)}
                  min={0.01}
                  step={0.1}
                  placeholder={placeholder}
                  parse={(text) => feetFromEntry(text, metric)}
                  onChange={(ft) => access.set(key, ft)}
                />
              )}
            </Field>
          ))}
          <p className="prop-hint">Real-world dimensions. Scales with the plan like measurements.</p>
        </>
      )}
    </div>
  );
}

function SignShape({ access }: { access: PropertyAccess }) {
  const p = access.properties;
  const current = p.shape === 'square' || p.shape === 'triangle' ? p.shape : 'circle';
  const size = numberOf(p, 'symbolSize', 20);
  return (
    <>
      <div className="prop-field">
        <div className="prop-row prop-heading-row">
          <h4 className="prop-heading">Sign / Shape</h4>
          <Switch label="Scale on zoom" checked={switchOf(p, 'scaleWithZoom', true)} onChange={(on) => access.set('scaleWithZoom', on)} />
        </div>
        <div className="prop-buttons">
          {SHAPES.map((shape) => (
            <button key={shape} type="button" aria-pressed={shape === current} onClick={() => access.set('shape', shape)}>
              {shape}
            </button>
          ))}
        </div>
      </div>
      <div className="prop-field">
        <span className="prop-label">
          Symbol Size <span className="prop-value">{size}</span>
        </span>
        <Slider label="Symbol Size" value={size} min={5} max={100} step={1} onChange={(v) => access.set('symbolSize', v)} />
      </div>
    </>
  );
}

export function CountEditor({ access }: { access: PropertyAccess }) {
  const unit = textOf(access.properties, 'unit', 'ea');
  return (
    <PropertiesStyleTabs
      properties={
        <>
          <NameAndGroup access={access} />
          <Field label="Unit">{(id) => <TextInput id={id} value={unit} placeholder="ea" onChange={(v) => access.set('unit', v)} />}</Field>
          <PriceFields access={access} />
          <CustomDimensions access={access} />
          <ItemFormula access={access} unit={unit} />
        </>
      }
      style={
        <>
          <ColourSection access={access} fallback="#3b82f6" />
          <Transparency access={access} fallback={1} />
          <SignShape access={access} />
          <LabelStyle access={access} defaultSize={12} />
        </>
      }
    />
  );
}
