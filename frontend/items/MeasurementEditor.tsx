// The General editor of segments, polylines and areas.
import { AREA_UNITS, LINEAR_UNITS } from '../model/units';
import { Field, PropertiesStyleTabs, Select, Switch, unitOptions } from './fields';
import { ItemFormula, NameAndGroup, PriceFields } from './ItemFields';
import { itemUnit } from '../model/markupQuantity';
import { switchOf, type PropertyAccess } from './propertyAccess';
import { ColourSection, LabelStyle, LineThickness, LineType, Transparency } from './StyleSections';

// Only units of the item's own dimension: a length in square metres is no figure at all.
const LENGTH_UNITS = unitOptions(LINEAR_UNITS);
const SQUARE_UNITS = unitOptions(AREA_UNITS);

function LabelSwitches({ access, area }: { access: PropertyAccess; area: boolean }) {
  const p = access.properties;
  const toggle = (label: string, key: string, onWhenAbsent = false) => (
    <Switch label={label} checked={switchOf(p, key, onWhenAbsent)} onChange={(on) => access.set(key, on)} />
  );
  return (
    <div className="prop-field">
      <h4 className="prop-heading">Labels</h4>
      {area ? (
        <>
          {toggle('Area', 'showLabel', true)}
          {toggle('Edge lengths', 'showEdgeLengths')}
          {toggle('Width / height', 'showBoundingBox')}
        </>
      ) : (
        toggle('Show Length', 'showLengthLabel')
      )}
    </div>
  );
}

export function MeasurementEditor({ access, type }: { access: PropertyAccess; type: string }) {
  const unit = itemUnit(type, access.properties, access.system);
  const area = type === 'area';
  return (
    <PropertiesStyleTabs
      properties={
        <>
          <NameAndGroup access={access} />
          <Field label="Unit">{(id) => <Select id={id} value={unit} options={area ? SQUARE_UNITS : LENGTH_UNITS} placeholder="Unit" onChange={access.setUnit} />}</Field>
          <PriceFields access={access} />
          <ItemFormula access={access} unit={unit} />
        </>
      }
      style={
        <>
          <ColourSection access={access} fallback="#3b82f6" />
          <Transparency access={access} fallback={area ? 0.4 : 0.8} />
          <LineThickness access={access} />
          <LineType access={access} />
          <LabelSwitches access={access} area={area} />
          <LabelStyle access={access} defaultSize={22} />
        </>
      }
    />
  );
}
