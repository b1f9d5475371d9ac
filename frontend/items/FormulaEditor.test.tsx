// @vitest-environment jsdom
import { useState } from 'react';
import { buttonNamed, click, enter, render, texts, unmount } from './editorTestKit';
import { FormulaEditor } from './FormulaEditor';
import type { ItemVariable } from '../model/itemQuantity';

afterEach(unmount);

const variable = (name: string, value: number): ItemVariable => ({ id: name, name, value, unit: '' });

function Editable({ initial, variables, quantity }: { initial: string; variables: ItemVariable[]; quantity?: number }) {
  const [formula, setFormula] = useState(initial);
  return <FormulaEditor formula={formula} variables={variables} quantity={quantity} unit="ea" onChange={setFormula} />;
}

function open(initial: string, variables: ItemVariable[] = [], quantity?: number) {
  const host = render(<Editable initial={initial} variables={variables} quantity={quantity} />);
  const box = host.querySelector('textarea')!;
  const result = () => texts(host, '.formula-result');
  return { host, box, result };
}

describe('the formula editor', () => {
  it.each([
    ['qty * (1 + [Waste %] / 100)', [variable('Waste %', 25)], 200, ['✓ 250.00 ea']],
    ['qty * 2', [], undefined, ['✓ 20.00 ea']],
    ['[missing] + 1', [], 10, ['✓ 1.00 ea']],
    ['10 / 0', [], 10, ['✓ Infinity ea']],
    ['missing + 1', [], 10, ['✕ Invalid syntax or unknown variable']],
    ['qty ^ 2', [], 10, ['✕ Invalid syntax or unknown variable']],
    ['', [], 10, []],
    ['   \n', [], 10, []],
  ])('checks %j live', (formula, variables, quantity, line) => {
    const { box, result } = open(formula, variables, quantity);
    expect(result()).toEqual(line);
    expect(box.classList.contains('invalid')).toBe(line[0]?.startsWith('✕') ?? false);
  });

  it('checks again on every edit and titles the result', () => {
    const { host, box, result } = open('qty', [variable('h', 3)], 4);
    enter(box, 'qty * [h]');
    expect(result()).toEqual(['✓ 12.00 ea']);
    expect(host.querySelector('.formula-result')!.getAttribute('title')).toBe('Result = 12.00 ea');
    enter(box, 'qty * ');
    expect(result()).toEqual(['✕ Invalid syntax or unknown variable']);
    expect(box.getAttribute('placeholder')).toBe('e.g. qty * [Height]');
  });

  it('appends qty and bracketed variable names from its chips, a blank before each but the first', () => {
    const { host, box, result } = open('', [variable('Waste %', 50), variable('h', 2)]);
    expect(texts(host, '.chip')).toEqual(['qty', 'Waste %', 'h']);
    click(buttonNamed(host, 'qty'));
    click(buttonNamed(host, 'Waste %'));
    expect(box.value).toBe('qty [Waste %]');
    // side by side is not a formula until an operator joins them
    expect(result()).toEqual(['✕ Invalid syntax or unknown variable']);
    enter(box, 'qty *');
    click(buttonNamed(host, 'h'));
    expect([box.value, ...result()]).toEqual(['qty * [h]', '✓ 20.00 ea']);
  });
});
