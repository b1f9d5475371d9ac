import {
  alphaFromPercent,
  alphaOf,
  feetFromEntry,
  labelFontSize,
  parseEntry,
  percentOf,
  screenThickness,
  shownFeet,
  shownThickness,
  thicknessFt,
  thicknessFtFromEntry,
} from './styleValues';
import { normaliseColour } from '../model/colour';

describe('style values', () => {
  it.each([
    ['0.5 ft, imperial', 0.5, false, '0.50'],
    ['0.5 ft, metric', 0.5, true, '0.152'],
    ['1 ft, metric', 1, true, '0.305'],
  ])('shows a real-world thickness of %s', (_, feet, metric, shown) => {
    expect(shownThickness(feet, metric)).toBe(shown);
  });

  it.each([
    ['0.3', true, 0.3 / 0.3048],
    ['0.3', false, 0.3],
    ['0.001', false, 0.01],
    ['0.001', true, 0.01 / 0.3048],
    ['', true, 0.5],
    ['abc', false, 0.5],
  ])('stores the thickness entry %j (metric %s) in feet', (text, metric, feet) => {
    expect(thicknessFtFromEntry(text, metric)).toBeCloseTo(feet, 10);
  });

  it.each([
    [{}, 2, 0.5],
    [{ lineThickness: 7, thickness: 3 }, 7, 0.5],
    [{ thickness: 3 }, 3, 0.5],
    [{ lineThickness: 'x' }, 2, 0.5],
    [{ lineThickness: 80 }, 50, 0.5],
    [{ lineThickness: 0, lineThicknessFt: 0.001 }, 1, 0.01],
    [{ lineThicknessFt: 'wide' }, 2, 0.5],
  ])('reads the thicknesses of %j', (props, screen, feet) => {
    expect([screenThickness(props), thicknessFt(props)]).toEqual([screen, feet]);
  });

  it.each([
    [{}, 0.4, 40],
    [{ alpha: 0.555 }, 1, 56],
    [{ alpha: 3 }, 0.4, 100],
    [{ alpha: -1 }, 0.4, 0],
    [{ alpha: 'half' }, 0.8, 80],
  ])('shows the transparency of %j with fallback %s as %s%', (props, fallback, percent) => {
    expect(percentOf(alphaOf(props, fallback))).toBe(percent);
  });

  it('writes the slider as alpha within 0..1', () => {
    expect([alphaFromPercent(40), alphaFromPercent(140), alphaFromPercent(-5)]).toEqual([0.4, 1, 0]);
  });

  it('limits the label font size and falls back to the editor default', () => {
    expect([
      labelFontSize({}, 22),
      labelFontSize({ labelFontSize: 4 }, 22),
      labelFontSize({ labelFontSize: 40 }, 12),
      labelFontSize({ labelFontSize: 'big' }, 12),
    ]).toEqual([22, 8, 36, 12]);
  });

  it('reads entries, colours and symbol sizes', () => {
    expect([parseEntry(''), parseEntry('  '), parseEntry('1.5'), parseEntry('1.2.3')]).toEqual([0, 0, 1.5, 0]);
    expect([normaliseColour('#ABCDEF'), normaliseColour('#abc'), normaliseColour('red')]).toEqual(['#abcdef', '#aabbcc', '#000000']);
    expect([shownFeet(undefined, true), shownFeet(2, false), Number(shownFeet(2, true))]).toEqual(['', '2', 0.6096]);
    expect(feetFromEntry('0.6096', true)).toBeCloseTo(2, 10);
    expect(feetFromEntry('', false)).toBe(0);
  });
});
