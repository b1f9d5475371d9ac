// Names pages after the first line of their text that looks like a title.
// A scanned page's text is only as good as the recognition: a line names the
// page only when Tesseract trusted that line's words and the line reads as
// words; lines it did not trust (speckle read as letters) are passed over.
export interface PageText {
  page_index: number;
  text: string;
  /** Tesseract's mean word confidence, 0 to 100, on a page read by recognition. */
  ocr_confidence?: number;
  /** The same for each line of `text`, in the order of its line feeds. */
  ocr_line_confidences?: number[];
}

const MIN_NAME = 4;
const MAX_NAME = 99;
/** Below this mean word confidence a scanned page's text is not trusted for its name. */
export const MIN_OCR_CONFIDENCE = 60;
/** The share of a recognised line's visible characters that must be letters or digits. */
const MIN_WORD_SHARE = 0.85;
/** The share of those that must stand in words of three or more ("E1.1" is one): speckle reads as letters in ones and twos. */
const MIN_LONG_WORD_SHARE = 0.6;
const MIN_WORD = 3;

function isTitleLength(line: string): boolean {
  return line.length >= MIN_NAME && line.length <= MAX_NAME;
}

/** The first trimmed line of 4 to 99 UTF-16 units, or null. */
export function firstTitleLine(text: string): string | null {
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (isTitleLength(line)) return line;
  }
  return null;
}

/** Whether most of the line's visible characters are letters or digits, most of them in words of three or more. */
export function readsAsWords(line: string): boolean {
  const visible = [...line.replace(/\s+/gu, '')];
  const wordLike = visible.filter((c) => /[\p{L}\p{N}]/u.test(c)).length;
  if (visible.length === 0 || wordLike / visible.length < MIN_WORD_SHARE) return false;
  const wordCharacters = (word: string) => [...word].filter((c) => /[\p{L}\p{N}]/u.test(c)).length;
  const inLongWords = line
    .split(/\s+/u)
    .map(wordCharacters)
    .filter((n) => n >= MIN_WORD)
    .reduce((sum, n) => sum + n, 0);
  return inLongWords / wordLike >= MIN_LONG_WORD_SHARE;
}

/** The first title line that recognition trusted (its own words, or the page's when lines are not told) and that reads as words. */
function recognisedTitleLine(page: PageText & { ocr_confidence: number }): string | null {
  const lines = page.text.split('\n');
  const confidences = Array.isArray(page.ocr_line_confidences) ? page.ocr_line_confidences : null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].trim();
    if (!isTitleLength(line)) continue;
    const confidence = confidences ? confidences[i] : page.ocr_confidence;
    if (typeof confidence === 'number' && confidence >= MIN_OCR_CONFIDENCE && readsAsWords(line)) return line;
  }
  return null;
}

function nameOf(page: PageText): string | null {
  if (typeof page.ocr_confidence !== 'number') return firstTitleLine(page.text);
  return recognisedTitleLine(page as PageText & { ocr_confidence: number });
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
