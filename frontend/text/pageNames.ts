// Names pages after the first line of their text that looks like a title.
// A scanned page's text is only as good as the recognition: its line names
// the page only when Tesseract trusted the words and the line reads as words.
export interface PageText {
  page_index: number;
  text: string;
  /** Tesseract's mean word confidence, 0 to 100, on a page read by recognition. */
  ocr_confidence?: number;
}

const MIN_NAME = 4;
const MAX_NAME = 99;
/** Below this mean word confidence a scanned page's text is not trusted for its name. */
export const MIN_OCR_CONFIDENCE = 60;
/** The share of a recognised line's visible characters that must be letters or digits. */
const MIN_WORD_SHARE = 0.85;

/** The first trimmed line of 4 to 99 UTF-16 units, or null. */
export function firstTitleLine(text: string): string | null {
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line.length >= MIN_NAME && line.length <= MAX_NAME) return line;
  }
  return null;
}

/** Whether most of the line's visible characters are letters or digits. */
export function readsAsWords(line: string): boolean {
  const visible = [...line.replace(/\s+/gu, '')];
  const wordLike = visible.filter((c) => /[\p{L}\p{N}]/u.test(c)).length;
  return visible.length > 0 && wordLike / visible.length >= MIN_WORD_SHARE;
}

function nameOf(page: PageText): string | null {
  const line = firstTitleLine(page.text);
  if (line === null || page.ocr_confidence === undefined) return line;
  return page.ocr_confidence >= MIN_OCR_CONFIDENCE && readsAsWords(line) ? line : null;
}

/** Page index to name, for every page that is not to be kept as it is. */
export function namesFromPageTexts(pages: readonly PageText[], keep: (pageIndex: number) => boolean): Map<number, string> {
  const names = new Map<number, string>();
  for (const page of pages) {
    if (!Number.isInteger(page?.page_index) || typeof page.text !== 'string' || keep(page.page_index)) continue;
    const name = nameOf(page);
    if (name !== null) names.set(page.page_index, name);
  }
  return names;
}
