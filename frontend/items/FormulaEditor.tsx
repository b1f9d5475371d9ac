// The formula box with its live check against the item's variables and a
// sample quantity, and chips that insert the names a formula can use.
import { evaluateFormula } from '../model/formula';
import { itemFormulaContext, type ItemVariable } from '../model/itemQuantity';

type FormulaCheck = { kind: 'empty' } | { kind: 'valid'; text: string } | { kind: 'invalid' };

type Evaluate = (formula: string) => number | undefined;

function checkFormula(formula: string, evaluate: Evaluate, unit: string): FormulaCheck {
  if (formula.trim() === '') return { kind: 'empty' };
  const value = evaluate(formula);
  if (value === undefined) return { kind: 'invalid' };
  return { kind: 'valid', text: `${value.toFixed(2)} ${unit}` };
}

/** The formula with one name appended, after a blank when it is not empty. */
function appendToFormula(formula: string, token: string): string {
  return formula === '' ? token : `${formula} ${token}`;
}

interface FormulaEditorProps {
  formula: string;
  variables: readonly ItemVariable[];
  quantity?: number;
  unit: string;
  /** Where the formula sits among others (a sub-item after earlier ones); the item context without it. */
  evaluate?: Evaluate;
  onChange(formula: string): void;
}

export function FormulaEditor({ formula, variables, quantity = 10, unit, evaluate, onChange }: FormulaEditorProps) {
  const check = checkFormula(formula, evaluate ?? ((f) => evaluateFormula(f, itemFormulaContext(variables, quantity))), unit);
  return (
    <div className="formula-editor">
      <h4 className="prop-heading">Formula</h4>
      {check.kind === 'valid' && (
        <div className="formula-result formula-ok" title={`Result = ${check.text}`}>
          ✓ {check.text}
        </div>
      )}
      {check.kind === 'invalid' && <div className="formula-result formula-error">✕ Invalid syntax or unknown variable</div>}
      <textarea
        className={`formula-input${check.kind === 'invalid' ? ' invalid' : ''}`}
        aria-label="Formula"
        aria-invalid={check.kind === 'invalid'}
        value={formula}
        placeholder="e.g. qty * [Height]"
        rows={3}
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
      />
      <p className="prop-hint">Qty is the measured value (length, area, etc).</p>
      <div className="formula-chips">
        <button type="button" className="chip" onClick={() => onChange(appendToFormula(formula, 'qty'))}>
          qty
        </button>
        {variables.map((v) => (
          <button key={v.id} type="button" className="chip" onClick={() => onChange(appendToFormula(formula, `[${v.name}]`))}>
            {v.name}
          </button>
        ))}
      </div>
    </div>
  );
}
