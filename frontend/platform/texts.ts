// How ids, counts and errors read in labels and messages.

/** The text with its first letter in upper case ("area" → "Area"). */
export function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** "1 count", "3 counts". */
export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

/** What an error says: its message, or the text a core command rejected with. */
export function causeOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
