import { firstTitleLine, MIN_OCR_CONFIDENCE, namesFromPageTexts, readsAsWords } from './pageNames';

describe('page names from text', () => {
  it.each([
    ['A-1\n   \nFIRST FLOOR PLAN', 'FIRST FLOOR PLAN'],
    ['abc\n  abcd  ', 'abcd'],
    ['x'.repeat(100) + '\n' + 'y'.repeat(120), null],
    ['x'.repeat(99), 'x'.repeat(99)],
    ['', null],
  ])('takes the first line of 4 to 99 characters from %j', (text, name) => {
    expect(firstTitleLine(text)).toBe(name);
  });

  it('skips kept pages and pages without a usable line', () => {
    const pages = [
      { page_index: 0, text: 'Kept Title' },
      { page_index: 1, text: 'ab' },
      { page_index: 2, text: 'Roof Plan' },
    ];
    expect([...namesFromPageTexts(pages, (i) => i === 0)]).toEqual([[2, 'Roof Plan']]);
  });

  it.each([
    ['FIRST FLOOR PLAN', true],
    ['A-101 FLOOR PLAN', true],
    ['Ii I («CTT TTI', false],
    ['E1.1 ELEC', true],
    ['BEM E SE eR AR SS eh No Rg', false],
    ['~~ |/ -- ::', false],
    ['', false],
  ])('tells whether %j reads as words', (line, words) => {
    expect(readsAsWords(line)).toBe(words);
  });

  it('names a scanned page only when recognition trusted its words and its line reads as words', () => {
    const pages = [
      { page_index: 0, text: 'GROUND FLOOR PLAN', ocr_confidence: 91 },
      { page_index: 1, text: 'GROUND FLOOR PLAN', ocr_confidence: MIN_OCR_CONFIDENCE - 1 },
      { page_index: 2, text: 'Ii I («CTT TTI', ocr_confidence: 70 },
      { page_index: 3, text: 'Ii I («CTT TTI' },
    ];
    // a page with a text layer carries no confidence and is named from its first line as before
    expect([...namesFromPageTexts(pages, () => false)]).toEqual([
      [0, 'GROUND FLOOR PLAN'],
      [3, 'Ii I («CTT TTI'],
    ]);
  });

  it('passes over recognised lines whose own words were not trusted, though the page as a whole was', () => {
    // Speckle above a title: the page's mean is high, the speckle line's own is not.
    const page = {
      page_index: 0,
      text: 'BEM E SE eR AR SS eh No Rg\n\nFOUNDATION PLAN\nScale 1/4 inch',
      ocr_confidence: 72,
      ocr_line_confidences: [31, 0, 93, 90],
    };
    expect(namesFromPageTexts([page], () => false).get(0)).toBe('FOUNDATION PLAN');
    expect(namesFromPageTexts([{ ...page, ocr_line_confidences: [88, 0, 93, 90] }], () => false).get(0)).toBe('FOUNDATION PLAN');
    expect(namesFromPageTexts([{ ...page, ocr_line_confidences: [31, 0, 40, 45] }], () => false).has(0)).toBe(false);
  });
});
