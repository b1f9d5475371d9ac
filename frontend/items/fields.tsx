// The small form controls the item editors are built from. Every control
// reports each edit at once; none of them holds a value of its own except
// the text being typed into a number field.
import { useEffect, useId, useState, type ReactNode } from 'react';
import { parseEntry } from './styleValues';

export function Field({ label, children }: { label: ReactNode; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="prop-field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
    </div>
  );
}

export function TextInput(props: { id?: string; value: string; placeholder?: string; autoFocus?: boolean; onChange(text: string): void }) {
  return (
    <input id={props.id} type="text" value={props.value} placeholder={props.placeholder} autoFocus={props.autoFocus} onChange={(e) => props.onChange(e.target.value)} />
  );
}

interface NumberInputProps {
  id?: string;
  value: number | string;
  min?: number;
  step?: number;
  placeholder?: string;
  /** Turns the typed text into the value to store; an empty or unparsable entry is 0 unless told otherwise. */
  parse?: (text: string) => number;
  onChange(value: number): void;
}

const near = (a: number, b: number) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));

/** Keeps the typed text (an empty field, a trailing point) until the stored value changes from elsewhere. */
export function NumberInput({ id, value, min, step, placeholder, parse = parseEntry, onChange }: NumberInputProps) {
  const shown = String(value);
  const [text, setText] = useState(shown);
  const [typed, setTyped] = useState<number | null>(null);
  useEffect(() => {
    if (typed === null || !near(parse(shown), typed)) {
      setText(shown);
      setTyped(null);
    }
  }, [shown, typed, parse]);
  return (
    <input
      id={id}
      type="number"
      value={text}
      min={min}
      step={step}
      placeholder={placeholder}
      onChange={(e) => {
        const stored = parse(e.target.value);
        setText(e.target.value);
        setTyped(stored);
        onChange(stored);
      }}
    />
  );
}

export function Select(props: { id?: string; value: string; options: readonly { value: string; label: string }[]; placeholder?: string; onChange(value: string): void }) {
  return (
    <select id={props.id} value={props.value} onChange={(e) => props.onChange(e.target.value)}>
      {props.placeholder !== undefined && (
        <option value="" disabled>
          {props.placeholder}
        </option>
      )}
      {props.options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange(on: boolean): void }) {
  return (
    <label className="prop-switch">
      <span>{label}</span>
      <input type="checkbox" role="switch" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

export function Slider(props: { label: string; value: number; min: number; max: number; step: number; onChange(value: number): void }) {
  return (
    <input
      type="range"
      aria-label={props.label}
      value={props.value}
      min={props.min}
      max={props.max}
      step={props.step}
      onChange={(e) => props.onChange(Number(e.target.value))}
    />
  );
}

export function Tabs<T extends string>({ tabs, current, onChange }: { tabs: readonly T[]; current: T; onChange(tab: T): void }) {
  return (
    <div className="prop-tabs" role="tablist">
      {tabs.map((tab) => (
        <button key={tab} type="button" role="tab" aria-selected={tab === current} onClick={() => onChange(tab)}>
          {tab}
        </button>
      ))}
    </div>
  );
}

/** Two tabs "Properties" and "Style" over their contents. */
export function PropertiesStyleTabs({ properties, style }: { properties: ReactNode; style: ReactNode }) {
  const [tab, setTab] = useState<'Properties' | 'Style'>('Properties');
  return (
    <>
      <Tabs<'Properties' | 'Style'> tabs={['Properties', 'Style']} current={tab} onChange={setTab} />
      <div className="prop-section" role="tabpanel">
        {tab === 'Properties' ? properties : style}
      </div>
    </>
  );
}

export function unitOptions(units: readonly string[], noneLabel?: string): { value: string; label: string }[] {
  const options = units.map((u) => ({ value: u, label: u }));
  return noneLabel === undefined ? options : [{ value: '', label: noneLabel }, ...options];
}
