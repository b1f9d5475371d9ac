// The item's variables: rows edited in working copies, written back when
// saved; adding, deleting and the label switch write at once.
import { Eye, EyeOff, Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { newUuid } from '../project/ids';
import { AREA_UNITS, LINEAR_UNITS, VOLUME_UNITS } from '../model/units';
import { Field, NumberInput, Select, Switch, TextInput, unitOptions } from './fields';
import type { ItemVariable } from '../model/itemQuantity';
import { useEditingFlag } from './useEditingFlag';

export interface VariableRename {
  oldName: string;
  newName: string;
}

interface VariableDraft {
  name: string;
  value: number;
  unit: string;
  showLabel: boolean;
  nameBefore: string;
}

const VARIABLE_UNITS = unitOptions([...LINEAR_UNITS, ...AREA_UNITS, ...VOLUME_UNITS], '(none)');

interface VariablesEditorProps {
  variables: readonly ItemVariable[];
  onChange(list: ItemVariable[], rename?: VariableRename): void;
  onEditingChange?(on: boolean): void;
}

function DeleteButton({ onClick }: { onClick(): void }) {
  return (
    <button type="button" className="icon-button" title="Delete variable" aria-label="Delete variable" onClick={onClick}>
      <Trash2 size={14} aria-hidden="true" />
    </button>
  );
}

function draftOf(v: ItemVariable): VariableDraft {
  return { name: v.name, value: v.value, unit: v.unit, showLabel: v.showLabel === true, nameBefore: v.name };
}

export function VariablesEditor({ variables, onChange, onEditingChange }: VariablesEditorProps) {
  const [drafts, setDrafts] = useState<Record<string, VariableDraft>>({});
  useEditingFlag(Object.keys(drafts).length > 0, onEditingChange);

  const open = (id: string, draft: VariableDraft) => setDrafts((d) => ({ ...d, [id]: draft }));
  const close = (id: string) =>
    setDrafts((d) => {
      const { [id]: _closed, ...rest } = d;
      return rest;
    });
  const edit = (id: string, change: Partial<VariableDraft>) => setDrafts((d) => ({ ...d, [id]: { ...d[id], ...change } }));

  function add() {
    const variable: ItemVariable = { id: newUuid(), name: 'New_Var', value: 0, unit: '', showLabel: false };
    onChange([...variables, variable]);
    open(variable.id, draftOf(variable));
  }

  function save(id: string) {
    const { nameBefore, ...fields } = drafts[id];
    close(id);
    const list = variables.map((v) => (v.id === id ? { ...v, ...fields } : v));
    if (fields.name !== nameBefore) onChange(list, { oldName: nameBefore, newName: fields.name });
    else onChange(list);
  }

  function remove(id: string) {
    close(id);
    onChange(variables.filter((v) => v.id !== id));
  }

  const toggleLabel = (id: string) => onChange(variables.map((v) => (v.id === id ? { ...v, showLabel: v.showLabel !== true } : v)));

  return (
    <div className="item-list">
      <div className="item-list-header">
        <h4 className="prop-heading">Variables</h4>
        <button type="button" onClick={add}>
          <Plus size={14} aria-hidden="true" /> Add
        </button>
      </div>
      {variables.length === 0 && <p className="panel-empty">No custom variables defined.</p>}
      {variables.map((v) => {
        const draft = drafts[v.id];
        if (draft) {
          return (
            <div key={v.id} className="item-row open" data-row={v.id}>
              <Field label="Variable Name">{(id) => <TextInput id={id} value={draft.name} autoFocus onChange={(name) => edit(v.id, { name })} />}</Field>
              <Field label="Value">{(id) => <NumberInput id={id} value={draft.value} onChange={(value) => edit(v.id, { value })} />}</Field>
              <Field label="Unit">{(id) => <Select id={id} value={draft.unit} options={VARIABLE_UNITS} onChange={(unit) => edit(v.id, { unit })} />}</Field>
              <Switch label="Show label" checked={draft.showLabel} onChange={(showLabel) => edit(v.id, { showLabel })} />
              <div className="prop-row">
                <button type="button" className="primary" onClick={() => save(v.id)}>
                  Save Variable
                </button>
                <DeleteButton onClick={() => remove(v.id)} />
              </div>
            </div>
          );
        }
        const shown = v.showLabel === true;
        return (
          <div key={v.id} className="item-row" data-row={v.id}>
            <span className="item-name">{v.name}</span>
            <span className="item-value">{v.unit ? `${v.value} ${v.unit}` : v.value}</span>
            <button
              type="button"
              className="icon-button"
              title={shown ? 'Hide label' : 'Show label'}
              aria-label={shown ? 'Hide label' : 'Show label'}
              onClick={() => toggleLabel(v.id)}
            >
              {shown ? <Eye size={14} aria-hidden="true" /> : <EyeOff size={14} aria-hidden="true" />}
            </button>
            <button type="button" className="icon-button" title="Edit variable" aria-label="Edit variable" onClick={() => open(v.id, draftOf(v))}>
              <Pencil size={14} aria-hidden="true" />
            </button>
            <DeleteButton onClick={() => remove(v.id)} />
          </div>
        );
      })}
    </div>
  );
}
