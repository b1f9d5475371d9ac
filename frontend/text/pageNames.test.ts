import { firstTitleLine, namesFromPageTexts } from './pageNames';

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
});
