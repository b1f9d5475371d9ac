import { describe, expect, it } from 'vitest';
import { pricedQuantity, subItemQuantities } from './itemQuantity';

const variable = (name: string, value: unknown) => ({ id: name, name, value, unit: '' });
const sub = (name: string, quantityFormula: string) => ({ id: name, name, quantityFormula, unit: 'ea', unitPrice: 1 });

describe('item quantities', () => {
  it('chains sub-items through their names and identifier forms, with qty the measured quantity', () => {
    const variables = [variable('Waste %', 10)];
    const subs = [
      sub('Box A', 'roundup(qty * (1 + [Waste %] / 100))'),
      sub('Screws', '[Box_A] * 4'),
      sub('Also screws', '[Box A] + [Later]'),
      sub('Later', '5'),
      sub('Broken', 'qty +'),
      sub('Empty', '  '),
    ];
    expect(subItemQuantities(subs, variables, 101)).toEqual([112, 448, 112, 5, undefined, undefined]);
  });

  it('prices with the formula result, keeping the measure when there is none', () => {
    const variables = [variable('waste_factor', 25), variable('qty', 1)];
    expect(pricedQuantity({ formula: 'qty * (1 + [waste_factor] / 100)', variables }, 200)).toBe(250);
    expect(pricedQuantity({ formula: '0 / 0', variables }, 200)).toBe(200);
    expect(pricedQuantity({ formula: '', variables }, 200)).toBe(200);
    expect(pricedQuantity({ formula: 'qty + [bad]', variables: [variable('bad', 'x')] }, 3)).toBe(3);
  });
});
