// The General editors of the types that are not priced: notes, freehand
// drawings, highlights and the legend.
import { Field, PropertiesStyleTabs, Slider, TextInput } from './fields';
import { switchOf, textOf, type PropertyAccess } from './propertyAccess';
import { ColourPicker, ColourSection, LabelStyle, StrokeStyle } from './StyleSections';
import { alphaOf, ownFontSize, percentOf } from './styleValues';

export function NoteEditor({ access }: { access: PropertyAccess }) {
  const p = access.properties;
  return (
    <PropertiesStyleTabs
      properties={
        <Field label="Content">{(id) => <textarea id={id} rows={4} value={textOf(p, 'text', '')} onChange={(e) => access.set('text', e.target.value)} />}</Field>
      }
      style={
        <>
          <LabelStyle access={access} defaultSize={ownFontSize(p, 14)} />
          <ColourSection access={access} label="Arrow Color" fallback="#000000" />
        </>
      }
    />
  );
}

export const DrawEditor = ({ access }: { access: PropertyAccess }) => <StrokeStyle access={access} colour="#000000" alpha={1} />;

export const HighlightEditor = ({ access }: { access: PropertyAccess }) => <StrokeStyle access={access} colour="#f59e0b" alpha={0.5} />;

export function LegendEditor({ access }: { access: PropertyAccess }) {
  const p = access.properties;
  const alpha = alphaOf(p, 0.9);
  const textColour = textOf(p, 'labelColor', '') || textOf(p, 'color', '') || '#000000';
  return (
    <PropertiesStyleTabs
      properties={
        <>
          <Field label="Title">{(id) => <TextInput id={id} value={textOf(p, 'title', 'Legend')} onChange={(v) => access.set('title', v)} />}</Field>
          <label className="prop-check">
            <input type="checkbox" checked={switchOf(p, 'showTitle', true)} onChange={(e) => access.set('showTitle', e.target.checked)} />
            Show title
          </label>
        </>
      }
      style={
        <>
          <ColourPicker label="Background Color" value={textOf(p, 'backgroundColor', '#ffff00')} onChange={(c) => access.set('backgroundColor', c)} />
          <div className="prop-field">
            <span className="prop-label">
              Background Opacity <span className="prop-value">{percentOf(alpha)}%</span>
            </span>
            <Slider label="Background Opacity" value={alpha} min={0.1} max={1} step={0.05} onChange={(v) => access.set('alpha', v)} />
          </div>
          <ColourPicker label="Text Color" value={textColour} onChange={(c) => access.set('labelColor', c)} />
          <LabelStyle access={access} defaultSize={ownFontSize(p, 12)} withColour={false} />
        </>
      }
    />
  );
}
