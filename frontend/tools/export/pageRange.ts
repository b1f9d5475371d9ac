// Which source pages an export copies: zero-based indices, in the order typed.
export type PageChoice = 'current' | 'all' | 'custom';

/** The leading integer of a piece (optional sign, trailing text ignored), or null. */
function leadingInteger(piece: string): number | null {
  const match = /^[+-]?\d+/.exec(piece.trim());
  return match ? Number.parseInt(match[0], 10) : null;
}

/**
 * "1-3, 5, 3" on 10 pages gives 0, 1, 2, 4, 2. A range is clipped to the
 * document before it is expanded, so "1-999999999" costs no more than "1-10".
 */
export function parsePageRange(text: string, pageCount: number): number[] {
  const indices: number[] = [];
  const last = Math.max(0, Math.floor(pageCount));
  for (const raw of text.split(',')) {
    const part = raw.trim();
    if (part === '') continue;
    if (part.includes('-')) {
      const [from, to] = part.split('-');
      const a = leadingInteger(from ?? '');
      const b = leadingInteger(to ?? '');
      if (a === null || b === null || a > b) continue;
      for (let n = Math.max(a, 1); n <= Math.min(b, last); n++) indices.push(n - 1);
      continue;
    }
    const n = leadingInteger(part);
    if (n !== null && n >= 1 && n <= last) indices.push(n - 1);
  }
  return indices;
}

export function exportPageIndices(choice: PageChoice, rangeText: string, currentIndex: number, pageCount: number): number[] {
  if (choice === 'current') return [currentIndex];
  if (choice === 'all') return Array.from({ length: Math.max(0, pageCount) }, (_, i) => i);
  return parsePageRange(rangeText, pageCount);
}
