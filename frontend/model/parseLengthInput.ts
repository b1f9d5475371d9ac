// Reads a typed length: marked feet and inches (10' 6", 5 ft 6, 6in), the
// hyphen form (5-6) and plain numbers or fractions (10 1/2, 3/4, 3.2).

const NUMBER = /(\d+)\s+(\d+)\/(\d+)|(\d+)\/(\d+)|(\d+(?:\.\d+)?)/g;
const LEADING_DECIMAL = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)/;

interface NumberToken {
  value: number;
  end: number;
}

function numberTokens(text: string): NumberToken[] {
  const tokens: NumberToken[] = [];
  for (const m of text.matchAll(NUMBER)) {
    let value: number;
    if (m[1] !== undefined) value = Number(m[1]) + Number(m[2]) / Number(m[3]);
    else if (m[4] !== undefined) value = Number(m[4]) / Number(m[5]);
    else value = Number(m[6]);
    tokens.push({ value, end: (m.index ?? 0) + m[0].length });
  }
  return tokens;
}

function leadingDecimal(text: string): number {
  const m = LEADING_DECIMAL.exec(text);
  return m ? Number(m[1]) : NaN;
}

function fraction(text: string): number {
  if (text.includes('/')) {
    const parts = text.split('/');
    if (parts.length === 2) {
      const num = leadingDecimal(parts[0]);
      const den = leadingDecimal(parts[1]);
      if (!Number.isNaN(num) && !Number.isNaN(den) && den !== 0) return num / den;
    }
  }
  return leadingDecimal(text);
}

/** Whether the text names feet or inches itself, so its value is in feet. */
export function isMarkedLength(text: string): boolean {
  const t = text.trim().toLowerCase();
  return t.includes("'") || t.includes('"') || t.includes('ft') || t.includes('in');
}

/** Whether the text is read as feet-hyphen-inches (5-6). */
export function isHyphenLength(text: string): boolean {
  return hyphenReading(text.trim().toLowerCase()) !== undefined;
}

function markedReading(t: string): number {
  const tokens = numberTokens(t);
  const feetToken = tokens.find((tok) => /^\s*(?:'|ft)/.test(t.slice(tok.end)));
  let feet = 0;
  let inchesText = t;
  if (feetToken) {
    feet = feetToken.value;
    inchesText = t
      .slice(feetToken.end)
      .replace(/^\s*(?:'|ft)/, '')
      .replace(/^[\s-]+/, '');
  }
  const inches = numberTokens(inchesText)[0]?.value ?? 0;
  return feet + inches / 12;
}

function hyphenReading(t: string): number | undefined {
  if (!t.includes('-') || t.includes('/')) return undefined;
  const parts = t.split('-');
  if (parts.length !== 2) return undefined;
  const feet = leadingDecimal(parts[0].trim());
  const inches = leadingDecimal(parts[1].trim());
  if (Number.isNaN(feet) || Number.isNaN(inches)) return undefined;
  return feet + inches / 12;
}

function plainReading(t: string): number {
  const parts = t.split(/\s+/);
  if (parts.length === 2) return leadingDecimal(parts[0]) + fraction(parts[1]);
  return fraction(t);
}

/**
 * The number a typed length stands for, or undefined. Marked and hyphen forms
 * give feet; a plain number is in whatever unit the caller chose. Non-finite
 * results (1e999, 1/0") are refused.
 */
export function parseLengthInput(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const t = text.trim().toLowerCase();
  let value: number;
  if (isMarkedLength(t)) value = markedReading(t);
  else value = hyphenReading(t) ?? plainReading(t);
  return Number.isFinite(value) ? value : undefined;
}
