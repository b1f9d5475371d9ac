// The contexts item formulas are evaluated in. Every caller (the formula
// editor, the sub-items list, the markup table, the legend, the estimate)
// builds them here so that they all show the same numbers: the variables in
// list order, then the results of earlier sub-items, then `qty`/`Qty`.
import { evaluateFormula, sanitizeVariableName, type FormulaContext } from './formula';

export interface ItemVariable {
  id: string;
  name: string;
  value: number;
  unit: string;
  showLabel?: boolean;
}

export interface ItemSubItem {
  id: string;
  name: string;
  quantityFormula: string;
  unit: string;
  unitPrice: number;
}

type Entry = [string, number];

function isNamed(v: unknown): v is { name: string; value?: unknown } {
  return !!v && typeof v === 'object' && typeof (v as { name?: unknown }).name === 'string';
}

/** (name, value) of each well-formed variable; a value that is not a number reads as NaN. */
export function variableEntries(variables: unknown): Entry[] {
  if (!Array.isArray(variables)) return [];
  return variables.filter(isNamed).map((v) => [v.name, typeof v.value === 'number' ? v.value : Number(v.value)]);
}

export function itemFormulaContext(variables: unknown, qty: number, earlierResults: readonly Entry[] = []): FormulaContext {
  return [...variableEntries(variables), ...earlierResults, ['qty', qty], ['Qty', qty]];
}

function hasFormula(formula: unknown): formula is string {
  return typeof formula === 'string' && formula.trim() !== '';
}

type ItemFormula = { formula?: unknown; variables?: unknown };

/** The item formula's result; undefined without a formula or when it gives none. */
export function formulaResult(properties: ItemFormula, measured: number): number | undefined {
  if (!hasFormula(properties.formula)) return undefined;
  return evaluateFormula(properties.formula, itemFormulaContext(properties.variables, measured));
}

/** The item formula's result, or the measured quantity when there is no formula or no result. */
export function pricedQuantity(properties: ItemFormula, measured: number): number {
  return formulaResult(properties, measured) ?? measured;
}

/**
 * Each sub-item's quantity in list order (undefined where its formula has no
 * result). A result is visible to later sub-items under its name and its
 * identifier form; `qty` is the measured quantity, not the formula result.
 */
export function subItemQuantities(subItems: unknown, variables: unknown, measured: number): (number | undefined)[] {
  if (!Array.isArray(subItems)) return [];
  const earlier: Entry[] = [];
  return subItems.map((sub) => {
    const formula = sub && typeof sub === 'object' ? (sub as { quantityFormula?: unknown }).quantityFormula : undefined;
    const result = hasFormula(formula) ? evaluateFormula(formula, itemFormulaContext(variables, measured, earlier)) : undefined;
    const name = isNamed(sub) ? sub.name : '';
    if (result !== undefined && name !== '') {
      earlier.push([name, result]);
      const id = sanitizeVariableName(name);
      if (id !== name) earlier.push([id, result]);
    }
    return result;
  });
}
