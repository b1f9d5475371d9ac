import { colourOf } from './colour';
import { formatVariableValue, lineLabelPosition, segmentDashes, shellsAndHoles, strokeWidthOf, variableLines } from './markupStyle';

describe('dashes', () => {
  it('fills a segment with whole periods and cuts the last dash at its end', () => {
    // 100 long, period 32: three periods, then a dash 4 long
    const d = segmentDashes({ x: 0, y: 0 }, { x: 100, y: 0 }, 22, 10);
    expect(d.map(([a, b]) => [a.x, b.x])).toEqual([
      [0, 22],
      [32, 54],
      [64, 86],
      [96, 100],
    ]);
  });

  it('starts the pattern afresh at each segment of a path', () => {
    const first = segmentDashes({ x: 0, y: 0 }, { x: 50, y: 0 }, 22, 10);
    const second = segmentDashes({ x: 50, y: 0 }, { x: 50, y: 50 }, 22, 10);
    expect(first[0][0]).toEqual({ x: 0, y: 0 });
    expect(second[0][0]).toEqual({ x: 50, y: 0 });
  });

  it('builds only the dashes inside the visible area', () => {
    // a dotted edge a million units long seen through a 100-unit window
    const seen = segmentDashes({ x: 0, y: 0 }, { x: 1_000_000, y: 0 }, 2, 5, { x: 500_000, y: -50, width: 100, height: 100 });
    expect(seen.length).toBeLessThan(20);
    expect(seen.length).toBeGreaterThan(10);
    for (const [a, b] of seen) {
      expect(b.x).toBeGreaterThanOrEqual(500_000);
      expect(a.x).toBeLessThanOrEqual(500_100);
      // still on the pattern that starts at the segment's first point
      expect(a.x % 7).toBe(0);
    }
    expect(segmentDashes({ x: 0, y: 0 }, { x: 100, y: 0 }, 2, 5, { x: 0, y: 10, width: 100, height: 10 })).toEqual([]);
  });
});

describe('stroke width', () => {
  it.each([
    { props: {}, s: 1, expected: 3 },
    { props: { lineThickness: 4 }, s: 2, expected: 3 },
    { props: { lineWidth: 2, thickness: 9 }, s: 1, expected: 3 },
    { props: { lineThickness: Number.NaN, thickness: 4 }, s: 1, expected: 6 },
    { props: { lineThickness: -5 }, s: 1, expected: 3 },
    { props: { realWorldThickness: true, lineThicknessFt: 0.5 }, s: 7, expected: 24 },
    { props: { realWorldThickness: true, lineThicknessFt: 0 }, s: 1, expected: 0.5 },
  ])('$props at scale $s is $expected world units', ({ props, s, expected }) => {
    expect(strokeWidthOf(props, s, 48)).toBeCloseTo(expected, 10);
  });
});

describe('variables label', () => {
  it.each([
    [2.5, '2.5'],
    [3, '3'],
    [1.006, '1.01'],
    [2.999, '3'],
    [0.001, '0'],
  ])('%s shows as %s', (value, text) => {
    expect(formatVariableValue(value)).toBe(text);
  });

  it('drops blank names, non-numbers and hidden variables', () => {
    const lines = variableLines({
      variables: [
        { name: ' Depth ', value: 2.5, unit: 'ft', showLabel: true },
        { name: '  ', value: 1, showLabel: true },
        { name: 'Bad', value: 'x', showLabel: true },
        { name: 'Off', value: 1, showLabel: false },
        { name: 'Qty', value: 3, unit: ' ', showLabel: true },
      ],
    });
    expect(lines).toEqual(['Depth: 2.5 ft', 'Qty: 3']);
  });
});

describe('line label placement', () => {
  it('sits to the right of a vertical line and above a horizontal one', () => {
    const right = lineLabelPosition(
      [
        { x: 0, y: 0 },
        { x: 0, y: 100 },
      ],
      10,
      1,
    );
    expect(right.x).toBeGreaterThan(0);
    expect(right.y).toBeCloseTo(50, 9);
    const above = lineLabelPosition(
      [
        { x: 100, y: 0 },
        { x: 0, y: 0 },
      ],
      10,
      1,
    );
    expect(above.y).toBeLessThan(0);
    expect(above.x).toBeCloseTo(50, 9);
  });
});

describe('properties from files', () => {
  it('reads colours with or without "#" and falls back on anything else', () => {
    expect(colourOf('ff0000', '#000000')).toBe('#ff0000');
    expect(colourOf('#00ff00', '#000000')).toBe('#00ff00');
    expect(colourOf('red', '#000000')).toBe('red');
    expect(colourOf('url(x)', '#000000')).toBe('#000000');
    expect(colourOf(12, '#000000')).toBe('#000000');
  });

  it('splits shells and holes, path 0 always a shell', () => {
    expect(shellsAndHoles(4, [0, 2, 9])).toEqual({ shells: [0, 1, 3], holes: [2] });
  });
});
