// Splits a snippet around every occurrence of the query, matched literally and
// without regard to letter case, so that the query is shown exactly as typed.
export interface TextPart {
  text: string;
  emphasised: boolean;
}

export function emphasisParts(snippet: string, query: string): TextPart[] {
  if (query === '') return [{ text: snippet, emphasised: false }];
  const needle = query.toLowerCase();
  const parts: TextPart[] = [];
  let plainStart = 0;
  let i = 0;
  // Compared slice by slice: lower-casing the whole snippet could change its
  // length (İ becomes two code units) and shift every index after it.
  while (i + query.length <= snippet.length) {
    if (snippet.slice(i, i + query.length).toLowerCase() === needle) {
      if (i > plainStart) parts.push({ text: snippet.slice(plainStart, i), emphasised: false });
      parts.push({ text: snippet.slice(i, i + query.length), emphasised: true });
      i += query.length;
      plainStart = i;
    } else {
      i += 1;
    }
  }
  if (plainStart < snippet.length) parts.push({ text: snippet.slice(plainStart), emphasised: false });
  return parts;
}
