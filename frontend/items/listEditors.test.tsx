// @vitest-environment jsdom
import { useState } from 'react';
import { buttonNamed, click, enter, fieldLabelled, render, texts, unmount } from './editorTestKit';
import type { ItemSubItem, ItemVariable } from '../model/itemQuantity';
import { SubItemsEditor } from './SubItemsEditor';
import { VariablesEditor, type VariableRename } from './VariablesEditor';

afterEach(unmount);

const rowOf = (host: HTMLElement, n: number) => host.querySelectorAll<HTMLElement>('.item-row')[n];

function variablesHarness(initial: ItemVariable[]) {
  const reports: { list: ItemVariable[]; rename?: VariableRename }[] = [];
  const editing: boolean[] = [];
  function Host() {
    const [list, setList] = useState(initial);
    return (
      <VariablesEditor
        variables={list}
        onChange={(next, rename) => {
          reports.push(rename ? { list: next, rename } : { list: next });
          setList(next);
        }}
        onEditingChange={(on) => editing.push(on)}
      />
    );
  }
  const host = render(<Host />);
  return { host, reports, editing, lastList: () => reports[reports.length - 1]?.list };
}

const width: ItemVariable = { id: 'w', name: 'width', value: 2, unit: 'ft', showLabel: false };
const height: ItemVariable = { id: 'h', name: 'height', value: 3, unit: '' };

describe('the variables editor', () => {
  it('shows an empty list as such; Add reports the new variable at once and opens it', () => {
    const { host, reports, editing } = variablesHarness([]);
    expect(texts(host, '.panel-empty')).toEqual(['No custom variables defined.']);
    click(buttonNamed(host, 'Add'));
    expect(reports).toHaveLength(1);
    expect(reports[0].list).toEqual([{ id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: 'New_Var', value: 0, unit: '', showLabel: false }]);
    expect(fieldLabelled(host, 'Variable Name').value).toBe('New_Var');
    expect(document.activeElement).toBe(fieldLabelled(host, 'Variable Name'));
    expect(editing).toEqual([false, true]);
  });

  it('adding then deleting before saving leaves the list as it was and nothing open', () => {
    const { host, lastList, editing } = variablesHarness([width]);
    click(buttonNamed(host, 'Add'));
    click(buttonNamed(rowOf(host, 1), 'Delete variable'));
    expect(lastList()).toEqual([width]);
    expect(host.querySelectorAll('.item-row.open')).toHaveLength(0);
    expect(editing.at(-1)).toBe(false);
  });

  it('reports a rename only when the saved name changed', () => {
    const { host, reports } = variablesHarness([width]);
    click(buttonNamed(host, 'Edit variable'));
    enter(fieldLabelled(host, 'Value'), '');
    click(buttonNamed(host, 'Save Variable'));
    expect(reports.at(-1)).toEqual({ list: [{ ...width, value: 0 }] });

    click(buttonNamed(host, 'Edit variable'));
    enter(fieldLabelled(host, 'Variable Name'), 'span');
    enter(fieldLabelled(host, 'Value'), '4.5');
    enter(fieldLabelled<HTMLSelectElement>(host, 'Unit'), 'm');
    click(host.querySelector('.item-row.open [role="switch"]'));
    click(buttonNamed(host, 'Save Variable'));
    expect(reports.at(-1)).toEqual({ list: [{ id: 'w', name: 'span', value: 4.5, unit: 'm', showLabel: true }], rename: { oldName: 'width', newName: 'span' } });
    expect(texts(host, '.item-row .item-value')).toEqual(['4.5 m']);
  });

  it('keeps the typed values of two open rows apart until each is saved', () => {
    const { host, reports } = variablesHarness([width, height]);
    click(buttonNamed(rowOf(host, 0), 'Edit variable'));
    click(buttonNamed(rowOf(host, 1), 'Edit variable'));
    enter(fieldLabelled(rowOf(host, 0), 'Variable Name'), 'w2');
    enter(fieldLabelled(rowOf(host, 1), 'Variable Name'), 'h2');
    enter(fieldLabelled(rowOf(host, 0), 'Value'), '7');
    expect(reports).toEqual([]);
    click(buttonNamed(rowOf(host, 1), 'Save Variable'));
    expect(reports.at(-1)!.list.map((v) => [v.name, v.value])).toEqual([
      ['width', 2],
      ['h2', 3],
    ]);
    expect(fieldLabelled(rowOf(host, 0), 'Variable Name').value).toBe('w2');
    click(buttonNamed(rowOf(host, 0), 'Save Variable'));
    expect(reports.at(-1)!.list.map((v) => [v.name, v.value])).toEqual([
      ['w2', 7],
      ['h2', 3],
    ]);
  });

  it('flips the label switch at once, and offers only real units', () => {
    const { host, lastList } = variablesHarness([width]);
    expect(buttonNamed(host, 'Show label').title).toBe('Show label');
    click(buttonNamed(host, 'Show label'));
    expect(lastList()![0].showLabel).toBe(true);
    expect(buttonNamed(host, 'Hide label')).toBeTruthy();
    click(buttonNamed(host, 'Edit variable'));
    const units = [...fieldLabelled<HTMLSelectElement>(host, 'Unit').options].map((o) => o.textContent);
    expect(units[0]).toBe('(none)');
    expect(units).toContain('m²');
    expect(units.filter((u) => ['ea', 'count', 'points'].includes(u!))).toEqual([]);
  });

  it('tells the store nothing is open when it goes away with a row open', () => {
    const { host, editing } = variablesHarness([width]);
    click(buttonNamed(host, 'Edit variable'));
    expect(editing.at(-1)).toBe(true);
    unmount();
    expect(editing.at(-1)).toBe(false);
  });
});

function subItemsHarness(initial: ItemSubItem[], variables: ItemVariable[], quantity?: number) {
  const reports: ItemSubItem[][] = [];
  function Host() {
    const [list, setList] = useState(initial);
    return (
      <SubItemsEditor
        subItems={list}
        variables={variables}
        quantity={quantity}
        onChange={(next) => {
          reports.push(next);
          setList(next);
        }}
      />
    );
  }
  return { host: render(<Host />), reports };
}

const sub = (id: string, name: string, quantityFormula: string, unit = 'ea', unitPrice = 12.5): ItemSubItem => ({ id, name, quantityFormula, unit, unitPrice });

describe('the sub-items editor', () => {
  it('shows each quantity in the estimate context: variables, earlier results by name or identifier form, then qty', () => {
    const variables: ItemVariable[] = [{ id: 'v', name: 'Waste %', value: 10, unit: '%' }];
    const { host } = subItemsHarness(
      [
        sub('a', 'Drywall Sheets (4x8)', 'roundup(qty * (1 + [Waste %] / 100) / 32)', 'ea', 14),
        sub('b', 'Box_A', '[Drywall_Sheets_4x8] * 4', ''),
        sub('c', 'Broken', 'qty +', 'lb', 3),
        sub('d', '', ''),
      ],
      variables,
      1000,
    );
    expect(texts(host, '.item-row .item-name')).toEqual(['Drywall Sheets (4x8)', 'Box_A', 'Broken', 'New Item']);
    expect(texts(host, '.item-row .item-value')).toEqual([`${(35).toLocaleString()} ea`, (140).toLocaleString()]);
    expect(texts(host, '.item-row .item-price')).toEqual(['$14.00/ea', '$12.50', '$3.00/lb', '$12.50/ea']);
    const formula = host.querySelectorAll('.item-formula')[1];
    expect([formula.textContent, formula.getAttribute('title')]).toEqual(['[Drywall_Sheets_4x8] * 4', '[Drywall_Sheets_4x8] * 4']);
  });

  it('writes decimals with the locale and at most two of them', () => {
    const { host } = subItemsHarness([sub('a', 'Paint', 'qty / 3', 'L')], [], 10);
    expect(texts(host, '.item-value')).toEqual([`${(3.33).toLocaleString()} L`]);
  });

  it('previews a draft formula with the measured quantity and the earlier results, as the list shows it after Save', () => {
    const height: ItemVariable = { id: 'v', name: 'Height', value: 8, unit: 'ft' };
    const { host } = subItemsHarness([sub('a', 'Coats', '2', ''), sub('b', 'Primer', 'roundup(qty * [Height] / 350)', 'gal')], [height], 128.7);
    click(host.querySelectorAll<HTMLButtonElement>('button[aria-label="Edit sub-item"]')[1]);
    expect(texts(host, '.formula-result')).toEqual(['✓ 3.00 gal']);
    enter(host.querySelector('textarea')!, 'roundup(qty * [Height] / 350) * [Coats]');
    expect(texts(host, '.formula-result')).toEqual(['✓ 6.00 gal']);
    click(buttonNamed(host, 'Save'));
    expect(texts(host, '.item-value')).toEqual(['2', '6 gal']);
  });

  it('adds, edits in a working copy with a formula preview at the measured quantity, saves and deletes', () => {
    const { host, reports } = subItemsHarness([], [{ id: 'v', name: 'h', value: 2, unit: '' }], 500);
    expect(texts(host, '.panel-empty')).toEqual(['No sub-items defined.']);
    click(buttonNamed(host, 'Add'));
    expect(reports[0]).toEqual([{ id: expect.any(String), name: 'New Item', unit: '', unitPrice: 0, quantityFormula: '' }]);
    enter(fieldLabelled(host, 'Item Name'), 'Studs');
    enter(fieldLabelled(host, 'Unit Price ($)'), 'x');
    enter(fieldLabelled<HTMLSelectElement>(host, 'Unit'), 'ea');
    enter(host.querySelector('textarea')!, 'qty * [h]');
    expect(texts(host, '.formula-result')).toEqual(['✓ 1000.00 ea']);
    expect(reports).toHaveLength(1);
    click(buttonNamed(host, 'Save'));
    expect(reports[1]).toEqual([{ id: reports[0][0].id, name: 'Studs', unit: 'ea', unitPrice: 0, quantityFormula: 'qty * [h]' }]);
    expect(texts(host, '.item-value')).toEqual([`${(1000).toLocaleString()} ea`]);
    click(buttonNamed(host, 'Edit sub-item'));
    click(buttonNamed(host, 'Delete'));
    expect(reports[2]).toEqual([]);
    expect(host.querySelectorAll('.item-row')).toHaveLength(0);
  });
});
