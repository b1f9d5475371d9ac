// The item's bill of materials: each row's quantity comes from its formula
// in the same context the estimate uses, so both show the same numbers.
import { Pencil, Plus } from 'lucide-react';
import { useState } from 'react';
import { newUuid } from '../project/ids';
import { ALL_UNITS } from '../model/units';
import { Field, NumberInput, Select, TextInput, unitOptions } from './fields';
import { FormulaEditor } from './FormulaEditor';
import { subItemQuantities, type ItemSubItem, type ItemVariable } from '../model/itemQuantity';
import { useEditingFlag } from './useEditingFlag';

type SubItemDraft = Pick<ItemSubItem, 'name' | 'unit' | 'unitPrice' | 'quantityFormula'>;

const SUB_ITEM_UNITS = unitOptions(ALL_UNITS, '(none)');

interface SubItemsEditorProps {
  subItems: readonly ItemSubItem[];
  variables: readonly ItemVariable[];
  quantity?: number;
  onChange(list: ItemSubItem[]): void;
  onEditingChange?(on: boolean): void;
}

function draftOf(s: ItemSubItem): SubItemDraft {
  return { name: s.name, unit: s.unit, unitPrice: s.unitPrice, quantityFormula: s.quantityFormula };
}

/** The draft's quantity as the list and the estimate will compute it once saved. */
function previewQuantity(subItems: readonly ItemSubItem[], index: number, draft: SubItemDraft, variables: readonly ItemVariable[], measured: number) {
  const list = subItems.map((s, i) => (i === index ? { ...s, ...draft } : s));
  return subItemQuantities(list, variables, measured)[index];
}

export function formatSubItemQuantity(quantity: number, unit: string): string {
  const n = quantity.toLocaleString(undefined, { minimumFractionDigits: 0, maximumFractionDigits: 2 });
  return unit ? `${n} ${unit}` : n;
}

export function formatUnitPrice(price: number, unit: string): string {
  return `$${price.toFixed(2)}${unit ? `/${unit}` : ''}`;
}

export function SubItemsEditor({ subItems, variables, quantity = 0, onChange, onEditingChange }: SubItemsEditorProps) {
  const [drafts, setDrafts] = useState<Record<string, SubItemDraft>>({});
  useEditingFlag(Object.keys(drafts).length > 0, onEditingChange);
  const quantities = subItemQuantities(subItems, variables, quantity);

  const open = (id: string, draft: SubItemDraft) => setDrafts((d) => ({ ...d, [id]: draft }));
  const close = (id: string) =>
    setDrafts((d) => {
      const { [id]: _closed, ...rest } = d;
      return rest;
    });
  const edit = (id: string, change: Partial<SubItemDraft>) => setDrafts((d) => ({ ...d, [id]: { ...d[id], ...change } }));

  function add() {
    const item: ItemSubItem = { id: newUuid(), name: 'New Item', unit: '', unitPrice: 0, quantityFormula: '' };
    onChange([...subItems, item]);
    open(item.id, draftOf(item));
  }

  function save(id: string) {
    const draft = drafts[id];
    close(id);
    onChange(subItems.map((s) => (s.id === id ? { ...s, ...draft } : s)));
  }

  function remove(id: string) {
    close(id);
    onChange(subItems.filter((s) => s.id !== id));
  }

  return (
    <div className="item-list">
      <div className="item-list-header">
        <h4 className="prop-heading">Sub-Items</h4>
        <button type="button" onClick={add}>
          <Plus size={14} aria-hidden="true" /> Add
        </button>
      </div>
      {subItems.length === 0 && <p className="panel-empty">No sub-items defined.</p>}
      {subItems.map((s, index) => {
        const draft = drafts[s.id];
        if (draft) {
          return (
            <div key={s.id} className="item-row open" data-row={s.id}>
              <Field label="Item Name">{(id) => <TextInput id={id} value={draft.name} autoFocus onChange={(name) => edit(s.id, { name })} />}</Field>
              <Field label="Unit Price ($)">
                {(id) => <NumberInput id={id} value={draft.unitPrice} min={0} step={0.01} onChange={(unitPrice) => edit(s.id, { unitPrice })} />}
              </Field>
              <Field label="Unit">{(id) => <Select id={id} value={draft.unit} options={SUB_ITEM_UNITS} onChange={(unit) => edit(s.id, { unit })} />}</Field>
              <div className="prop-field">
                <span className="prop-label">Quantity Formula</span>
                <FormulaEditor
                  formula={draft.quantityFormula}
                  variables={variables}
                  unit={draft.unit}
                  evaluate={(quantityFormula) => previewQuantity(subItems, index, { ...draft, quantityFormula }, variables, quantity)}
                  onChange={(quantityFormula) => edit(s.id, { quantityFormula })}
                />
              </div>
              <div className="prop-row">
                <button type="button" className="destructive" onClick={() => remove(s.id)}>
                  Delete
                </button>
                <button type="button" className="primary" onClick={() => save(s.id)}>
                  Save
                </button>
              </div>
            </div>
          );
        }
        const q = quantities[index];
        return (
          <div key={s.id} className="item-row" data-row={s.id}>
            <div className="item-row-text">
              <div className="item-row-line">
                <span className="item-name">{s.name || 'New Item'}</span>
                {q !== undefined && <span className="item-value">{formatSubItemQuantity(q, s.unit)}</span>}
              </div>
              <div className="item-row-line muted">
                <span className="item-price">{formatUnitPrice(s.unitPrice, s.unit)}</span>
                {s.quantityFormula && (
                  <>
                    <span aria-hidden="true">•</span>
                    <code className="item-formula" title={s.quantityFormula}>
                      {s.quantityFormula}
                    </code>
                  </>
                )}
              </div>
            </div>
            <button type="button" className="icon-button" title="Edit sub-item" aria-label="Edit sub-item" onClick={() => open(s.id, draftOf(s))}>
              <Pencil size={14} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
