// Text from markups reaches spreadsheets; none of it may run there as a
// formula. A leading apostrophe is what spreadsheets themselves use to mark
// a cell as plain text.
const FORMULA_STARTS = ['=', '+', '-', '@', '\t', '\r'];

export function inertSpreadsheetText(text: string): string {
  return FORMULA_STARTS.some((start) => text.startsWith(start)) ? `'${text}` : text;
}
