// Names pages after the first line of their text that looks like a title.
export interface PageText {
  page_index: number;
  text: string;
}

const MIN_NAME = 4;
const MAX_NAME = 99;

/** The first trimmed line of 4 to 99 UTF-16 units, or null. */
export function firstTitleLine(text: string): string | null {
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line.length >= MIN_NAME && line.length <= MAX_NAME) return line;
  }
  return null;
}

/** Page index to name, for every page that is not to be kept as it is. */
export function namesFromPageTexts(pages: readonly PageText[], keep: (pageIndex: number) => boolean): Map<number, string> {
  const names = new Map<number, string>();
  for (const page of pages) {
    if (!Number.isInteger(page?.page_index) || typeof page.text !== 'string' || keep(page.page_index)) continue;
    const name = firstTitleLine(page.text);
    if (name !== null) names.set(page.page_index, name);
  }
  return names;
}
