// The built-in templates shipped with the interface: every one usable, and
// every formula giving a number.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { evaluateFormula } from '../../model/formula';
import { itemFormulaContext, pricedQuantity, subItemQuantities } from '../../model/itemQuantity';
import { unitChange } from '../unitChange';
import { AREA_UNITS, LINEAR_UNITS } from '../../model/units';
import { templateProblem } from '../../model/templateRecords';

const text = readFileSync(fileURLToPath(new URL('../../public/example_templates.json', import.meta.url)), 'utf8');
const file = JSON.parse(text) as { templates: { id: string; toolType: string; properties: Record<string, unknown> }[] };

describe('the built-in templates', () => {
  it('are well-formed, indented by four spaces, with unique ids', () => {
    const indents = text.split('\n').map((line) => /^ */.exec(line)![0].length);
    expect(indents.filter((n) => n % 4 !== 0)).toEqual([]);
    expect(text.split('\n')[1]).toBe('    "_meta": {');
    expect(file.templates.map((t) => templateProblem(t))).toEqual(file.templates.map(() => null));
    expect(new Set(file.templates.map((t) => t.id)).size).toBe(file.templates.length);
  });

  it.each(file.templates.map((t) => [t.id, t] as const))('%s gives a number for every formula', (_, t) => {
    const { formula, variables, subItems } = t.properties;
    if (typeof formula === 'string') expect(evaluateFormula(formula, itemFormulaContext(variables, 1000))).toEqual(expect.any(Number));
    for (const q of subItemQuantities(subItems, variables, 1000)) expect(q).toEqual(expect.any(Number));
  });

  // A formula whose result is in the template's unit gives the same line in
  // any other unit of that dimension (to its rounding); one that counts
  // sheets or bundles while the price is per square foot does not.
  it.each(file.templates.filter((t) => t.toolType !== 'count').map((t) => [t.id, t] as const))('%s prices its formula result in its own unit', (_, t) => {
    const units = t.toolType === 'area' ? AREA_UNITS : LINEAR_UNITS;
    const props = t.properties as Record<string, unknown> & { unit: string; unitCost: number };
    expect(units).toContain(props.unit);
    const line = (p: Record<string, unknown>, measured: number) => pricedQuantity(p, measured) * (p.unitCost as number);
    const measured = 1234.5;
    for (const other of units.filter((u) => u !== props.unit && !['mi²', 'km²', 'ha', 'ac', 'mi', 'km'].includes(u))) {
      const converted = { ...props, ...unitChange(t.toolType, props, other, 'imperial') };
      const factor = (converted.unitCost as number) === 0 ? 1 : props.unitCost / (converted.unitCost as number);
      expect([other, line(converted, measured * factor) / line(props, measured)]).toEqual([other, expect.closeTo(1, 1)]);
    }
  });

  it('price a count template per piece, without a formula', () => {
    const counts = file.templates.filter((t) => t.toolType === 'count');
    expect(counts.map((t) => [t.properties.unit, t.properties.formula])).toEqual(counts.map(() => ['ea', undefined]));
  });

  it('chain the drywall screws to the sheets through the sheets identifier', () => {
    const drywall = file.templates.find((t) => t.id === 'tpl-area-drywall-001')!.properties;
    // 1000 ft²: 1120 ft² with waste is 35 sheets; 35 × 32 screws is 8 boxes of 150
    expect(subItemQuantities(drywall.subItems, drywall.variables, 1000)).toEqual([35, 8, 2, 10, 3]);
  });

  it('measure the flooring underlayment in rolls of underlayment_roll_size, as the formulas quote it', () => {
    const flooring = file.templates.find((t) => t.id === 'tpl-area-flooring-001')!.properties;
    const subItems = flooring.subItems as { name: string; quantityFormula: string }[];
    const variables = flooring.variables as { name: string; value: number }[];
    const underlayment = subItems.findIndex((s) => s.quantityFormula === 'roundup(qty / [underlayment_roll_size])');
    expect(subItems[underlayment]?.name).toBe('Underlayment Rolls');
    expect(variables.find((v) => v.name === 'underlayment_roll_size')?.value).toBe(100);
    // 101 ft² takes two rolls of 100 ft²
    expect(subItemQuantities(subItems, variables, 101)[underlayment]).toBe(2);
    expect(evaluateFormula(subItems[underlayment].quantityFormula, itemFormulaContext(variables, 101))).toBe(2);
  });
});
