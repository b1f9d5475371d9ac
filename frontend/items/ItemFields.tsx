// The fields every priced item has: name, group, prices and its formula.
import { Field, NumberInput, TextInput } from './fields';
import { FormulaEditor } from './FormulaEditor';
import type { ItemVariable } from '../model/itemQuantity';
import { numberOf, textOf, type PropertyAccess } from './propertyAccess';

export function NameAndGroup({ access }: { access: PropertyAccess }) {
  const p = access.properties;
  return (
    <>
      <Field label="Name">{(id) => <TextInput id={id} value={textOf(p, 'name', '')} onChange={(v) => access.set('name', v)} />}</Field>
      <Field label="Group">{(id) => <TextInput id={id} value={textOf(p, 'group', '')} placeholder="Ungrouped" onChange={(v) => access.set('group', v)} />}</Field>
    </>
  );
}

const PRICE_FIELDS = [
  { label: 'Unit Price ($)', key: 'unitCost', step: 0.01 },
  { label: 'Waste %', key: 'wastePercent', step: 0.1 },
  { label: 'Markup %', key: 'markupPercent', step: 0.1 },
] as const;

export function PriceFields({ access }: { access: PropertyAccess }) {
  return (
    <>
      {PRICE_FIELDS.map((f) => (
        <Field key={f.key} label={f.label}>
          {(id) => <NumberInput id={id} value={numberOf(access.properties, f.key, 0)} min={0} step={f.step} onChange={(v) => access.set(f.key, v)} />}
        </Field>
      ))}
    </>
  );
}

export function variablesOf(access: Pick<PropertyAccess, 'properties'>): ItemVariable[] {
  const v = access.properties.variables;
  return Array.isArray(v) ? (v as ItemVariable[]) : [];
}

export function ItemFormula({ access, unit }: { access: PropertyAccess; unit: string }) {
  return (
    <FormulaEditor
      formula={textOf(access.properties, 'formula', '')}
      variables={variablesOf(access)}
      quantity={access.quantity}
      unit={unit}
      onChange={(f) => access.set('formula', f)}
    />
  );
}
