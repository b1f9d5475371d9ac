// Quantity formulas: a small arithmetic language over the measured quantity
// and the item's variables, evaluated by our own parser (never eval).

export type FormulaContext = ReadonlyArray<readonly [string, number]>;

/** The identifier form of a variable name: "Waste %" is Waste_Percent. */
export function sanitizeVariableName(name: string): string {
  let s = name.trim().replace(/%/g, '_Percent').replace(/\$/g, '');
  s = s.replace(/[^A-Za-z0-9_]/g, '_').replace(/_+/g, '_');
  if (s.startsWith('_')) s = s.slice(1);
  if (s.endsWith('_')) s = s.slice(0, -1);
  if (/^[0-9]/.test(s)) s = `_${s}`;
  return s;
}

/** Distinct names inside square brackets, in order of first appearance. */
export function extractVariableReferences(formula: string): string[] {
  const names: string[] = [];
  for (const m of formula.matchAll(/\[([^\]]+)\]/g)) if (!names.includes(m[1])) names.push(m[1]);
  return names;
}

function lookupTable(context: FormulaContext): Map<string, number> {
  const table = new Map<string, number>();
  for (const [name, value] of context) {
    table.set(name, value);
    const id = sanitizeVariableName(name);
    if (id !== name) table.set(id, value);
    if (name.toLowerCase() === 'qty') for (const k of ['qty', 'Qty', 'QTY']) table.set(k, value);
  }
  return table;
}

type Token =
  { kind: 'number'; value: number } | { kind: 'ref'; name: string } | { kind: 'name'; name: string } | { kind: 'call'; name: string } | { kind: 'op'; op: string };

// A Map, so that names like "constructor" or "__proto__" are not functions.
const FUNCTIONS = new Map<string, (args: number[]) => number>([
  ['round', (a) => (a.length ? Math.floor(a[0] + 0.5) : NaN)],
  ['roundup', (a) => (a.length ? Math.ceil(a[0]) : NaN)],
  ['rounddown', (a) => (a.length ? Math.floor(a[0]) : NaN)],
  ['ceil', (a) => (a.length ? Math.ceil(a[0]) : NaN)],
  ['floor', (a) => (a.length ? Math.floor(a[0]) : NaN)],
  ['abs', (a) => (a.length ? Math.abs(a[0]) : NaN)],
  ['sqrt', (a) => (a.length ? Math.sqrt(a[0]) : NaN)],
  ['pow', (a) => (a.length >= 2 ? Math.pow(a[0], a[1]) : NaN)],
  ['min', (a) => a.reduce((m, v) => Math.min(m, v), Infinity)],
  ['max', (a) => a.reduce((m, v) => Math.max(m, v), -Infinity)],
]);

// The parser recurses once per parenthesis, sign and call; beyond these
// bounds a formula is refused as invalid instead of exhausting the stack.
export const MAX_FORMULA_LENGTH = 10_000;
export const MAX_FORMULA_DEPTH = 200;

class Invalid extends Error {}

function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const rest = text.slice(i);
    const blank = /^\s+/.exec(rest);
    if (blank) {
      i += blank[0].length;
      continue;
    }
    const num = /^(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/.exec(rest);
    if (num) {
      tokens.push({ kind: 'number', value: Number(num[0]) });
      i += num[0].length;
      continue;
    }
    const ref = /^\[([^\]]+)\]/.exec(rest);
    if (ref) {
      tokens.push({ kind: 'ref', name: ref[1] });
      i += ref[0].length;
      continue;
    }
    const word = /^[A-Za-z_$][A-Za-z0-9_$]*/.exec(rest);
    if (word) {
      const isCall = text[i + word[0].length] === '(' && FUNCTIONS.has(word[0].toLowerCase());
      tokens.push(isCall ? { kind: 'call', name: word[0].toLowerCase() } : { kind: 'name', name: word[0] });
      i += word[0].length;
      continue;
    }
    if ('+-*/%(),'.includes(text[i])) {
      tokens.push({ kind: 'op', op: text[i] });
      i += 1;
      continue;
    }
    throw new Invalid();
  }
  return tokens;
}

class Parser {
  private pos = 0;
  private depth = 0;
  constructor(
    private readonly tokens: Token[],
    private readonly table: Map<string, number>,
  ) {}

  parse(): number {
    const value = this.sum();
    if (this.pos !== this.tokens.length) throw new Invalid();
    return value;
  }

  private peekOp(...ops: string[]): string | undefined {
    const t = this.tokens[this.pos];
    return t && t.kind === 'op' && ops.includes(t.op) ? t.op : undefined;
  }

  private expectOp(op: string): void {
    if (!this.peekOp(op)) throw new Invalid();
    this.pos++;
  }

  private nested<T>(parse: () => T): T {
    if (++this.depth > MAX_FORMULA_DEPTH) throw new Invalid();
    try {
      return parse();
    } finally {
      this.depth--;
    }
  }

  private sum(): number {
    let value = this.product();
    for (let op = this.peekOp('+', '-'); op; op = this.peekOp('+', '-')) {
      this.pos++;
      const rhs = this.product();
      value = op === '+' ? value + rhs : value - rhs;
    }
    return value;
  }

  private product(): number {
    let value = this.unary();
    for (let op = this.peekOp('*', '/', '%'); op; op = this.peekOp('*', '/', '%')) {
      this.pos++;
      const rhs = this.unary();
      value = op === '*' ? value * rhs : op === '/' ? value / rhs : value % rhs;
    }
    return value;
  }

  private unary(): number {
    const op = this.peekOp('+', '-');
    if (op) {
      this.pos++;
      const v = this.nested(() => this.unary());
      return op === '-' ? -v : v;
    }
    return this.primary();
  }

  private primary(): number {
    const t = this.tokens[this.pos++];
    if (!t) throw new Invalid();
    switch (t.kind) {
      case 'number':
        return t.value;
      case 'ref':
        return this.table.get(t.name) ?? this.table.get(sanitizeVariableName(t.name)) ?? 0;
      case 'name': {
        const v = this.table.get(t.name);
        if (v === undefined) throw new Invalid();
        return v;
      }
      case 'call':
        return this.nested(() => this.call(t.name));
      case 'op':
        if (t.op !== '(') throw new Invalid();
        {
          const v = this.nested(() => this.sum());
          this.expectOp(')');
          return v;
        }
    }
  }

  private call(name: string): number {
    this.expectOp('(');
    const args: number[] = [];
    if (!this.peekOp(')')) {
      args.push(this.sum());
      while (this.peekOp(',')) {
        this.pos++;
        args.push(this.sum());
      }
    }
    this.expectOp(')');
    if (args.some(Number.isNaN)) return NaN;
    return FUNCTIONS.get(name)!(args);
  }
}

/** The formula's value, or undefined for an invalid formula or a not-a-number value. */
export function evaluateFormula(formula: string, context: FormulaContext): number | undefined {
  if (formula.trim() === '' || formula.length > MAX_FORMULA_LENGTH) return undefined;
  try {
    const value = new Parser(tokenize(formula), lookupTable(context)).parse();
    return Number.isNaN(value) ? undefined : value;
  } catch (err) {
    if (err instanceof Invalid) return undefined;
    throw err;
  }
}
