import { describe, expect, it } from 'vitest';
import { MAX_FORMULA_DEPTH, MAX_FORMULA_LENGTH, evaluateFormula, extractVariableReferences, sanitizeVariableName } from './formula';

describe('sanitizeVariableName', () => {
  it.each([
    ['Waste %', 'Waste_Percent'],
    ['Drywall Sheets (4x8)', 'Drywall_Sheets_4x8'],
    ['10ft Pipe Lengths', '_10ft_Pipe_Lengths'],
    ['Cost $', 'Cost'],
    ['  plain  ', 'plain'],
  ])('%s becomes %s', (name, id) => expect(sanitizeVariableName(name)).toBe(id));
});

const nestedParentheses = (depth: number, inner: string) => '('.repeat(depth) + inner + ')'.repeat(depth);
// "1+1+...+1", 2n - 1 characters long
const sumOfOnes = (n: number) => '1+'.repeat(n - 1) + '1';
// long formulas are named by their start and length
const nameOf = (formula: string) => (formula.length > 40 ? `${formula.slice(0, 24)}… (${formula.length} characters)` : formula);

describe('evaluateFormula', () => {
  const ctx = (qty: number, vars: Record<string, number> = {}) => [['qty', qty] as const, ['Qty', qty] as const, ...Object.entries(vars)];

  const valued: [string, ReturnType<typeof ctx>, number][] = [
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
    ['[constructor] + [__proto__] + 1', ctx(0), 1],
    [nestedParentheses(MAX_FORMULA_DEPTH, '2'), ctx(0), 2],
    ['-'.repeat(MAX_FORMULA_DEPTH - 1) + 'qty', ctx(4), -4],
    [sumOfOnes(MAX_FORMULA_LENGTH / 2), ctx(0), MAX_FORMULA_LENGTH / 2],
  ];

  it.each(valued.map(([formula, context, expected]) => [nameOf(formula), expected, formula, context] as const))('%s is %d', (_, expected, formula, context) => {
    expect(evaluateFormula(formula, context)).toBe(expected);
  });

  it.each(
    [
      '',
      '   ',
      'qTy',
      'missing + 1',
      '0 / 0',
      'sqrt(-1)',
      'pow(2)',
      '[a][b]',
      'qty ^ 2',
      'roundup (qty)',
      '(1 + 2',
      '1 +',
      '2 3',
      'constructor(1)',
      '__proto__(1)',
      'toString(1)',
      'hasOwnProperty(1)',
      'constructor',
      nestedParentheses(MAX_FORMULA_DEPTH + 1, '1'),
      '-'.repeat(MAX_FORMULA_DEPTH + 1) + '1',
      nestedParentheses(20_000, '1'),
      '-'.repeat(50_000) + '1',
      sumOfOnes(MAX_FORMULA_LENGTH / 2 + 1),
    ].map((formula) => [nameOf(formula), formula]),
  )('%j has no result', (_, formula) => {
    expect(evaluateFormula(formula, ctx(10, { a: 1, b: 2 }))).toBeUndefined();
  });

  it('lists bracketed names once, in order', () => {
    expect(extractVariableReferences('[a] * [b] + [a] - [Waste %]')).toEqual(['a', 'b', 'Waste %']);
  });
});
