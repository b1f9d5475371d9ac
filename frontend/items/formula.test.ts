import { describe, expect, it } from 'vitest';
import { evaluateFormula, extractVariableReferences, sanitizeVariableName } from './formula';

describe('sanitizeVariableName', () => {
  it.each([
    ['Waste %', 'Waste_Percent'],
    ['Drywall Sheets (4x8)', 'Drywall_Sheets_4x8'],
    ['10ft Pipe Lengths', '_10ft_Pipe_Lengths'],
    ['Cost $', 'Cost'],
    ['  plain  ', 'plain'],
  ])('%s becomes %s', (name, id) => expect(sanitizeVariableName(name)).toBe(id));
});

describe('evaluateFormula', () => {
  const ctx = (qty: number, vars: Record<string, number> = {}) => [['qty', qty] as const, ['Qty', qty] as const, ...Object.entries(vars)];

  it.each<[string, ReturnType<typeof ctx>, number]>([
    ['qty * (1 + [waste_factor] / 100)', ctx(200, { waste_factor: 25 }), 250],
    ['roundup(qty / [underlayment_roll_size])', ctx(101, { underlayment_roll_size: 100 }), 2],
    ['ROUNDUP(qty)', ctx(1.2), 2],
    ['[QTY] + [Qty]', ctx(3), 6],
    ['[qTy] + 1', ctx(3), 1],
    ['[Waste %] + [Waste_Percent] + Waste_Percent', ctx(0, { 'Waste %': 2 }), 6],
    ['[missing] + 1', ctx(0), 1],
    ['qty - [x]', ctx(10, { x: -5 }), 15],
    ['-[x]', ctx(10, { x: -5 }), 5],
    ['10 / 0', ctx(0), Infinity],
    ['min()', ctx(0), Infinity],
    ['max()', ctx(0), -Infinity],
    ['7 % 3', ctx(0), 1],
    ['-7 % 3', ctx(0), -1],
    ['round(2.5) + round(-2.5)', ctx(0), 1],
    ['pow(2, 10) + sqrt(16) + abs(-1) + floor(1.7) + ceil(1.2) + rounddown(1.9)', ctx(0), 1024 + 4 + 1 + 1 + 2 + 1],
    ['2 + 3 * 4 - 1', ctx(0), 13],
    ['.5 + 1. + 1e2', ctx(0), 101.5],
    ['roundup([Drywall_Sheets_4x8] * [screws_per_sheet] / 150)', ctx(0, { 'Drywall Sheets (4x8)': 10, screws_per_sheet: 32 }), 3],
  ])('%s is %d', (formula, context, expected) => {
    expect(evaluateFormula(formula, context)).toBe(expected);
  });

  it.each(['', '   ', 'qTy', 'missing + 1', '0 / 0', 'sqrt(-1)', 'pow(2)', '[a][b]', 'qty ^ 2', 'roundup (qty)', '(1 + 2', '1 +', '2 3'])(
    '%j has no result',
    (formula) => {
      expect(evaluateFormula(formula, ctx(10, { a: 1, b: 2 }))).toBeUndefined();
    },
  );

  it('lists bracketed names once, in order', () => {
    expect(extractVariableReferences('[a] * [b] + [a] - [Waste %]')).toEqual(['a', 'b', 'Waste %']);
  });
});
