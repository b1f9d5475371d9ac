import { describe, expect, it } from 'vitest';
import { calibratedScale, calibrationInput } from './calibration';
import { parseLengthInput } from './parseLengthInput';
import { ARCHITECTURAL_SCALES, ENGINEERING_SCALES, METRIC_SCALES, fallbackScale, isUsableScale } from './presets';
import { areaInUnit, formatArea, formatFeetInches, formatValueWithUnit, lengthInUnit } from './units';

describe('preset scales', () => {
  it('follow the three rules, metric with 3.28084 feet per metre', () => {
    const byId = new Map([...ARCHITECTURAL_SCALES, ...ENGINEERING_SCALES, ...METRIC_SCALES].map((s) => [s.id, s]));
    expect(byId.get('arch-1-4')?.pixelsPerFoot).toBe(54);
    expect(byId.get('arch-1-1-2')?.pixelsPerFoot).toBe(324);
    expect(byId.get('eng-50')?.pixelsPerFoot).toBeCloseTo(4.32, 12);
    expect(byId.get('eng-50')?.name).toBe(`1" = 50'`);
    expect(byId.get('metric-1-100')?.pixelsPerFoot).toBeCloseTo(25.919999, 6);
    expect(byId.get('metric-1-100')?.pixelsPerFoot).not.toBe(25.92);
    expect(byId.get('metric-1-10')?.pixelsPerFoot).toBeCloseTo(259.199992, 6);
    expect(METRIC_SCALES.map((s) => s.name)).toEqual(['1:10', '1:20', '1:25', '1:50', '1:75', '1:100', '1:125', '1:150', '1:200', '1:250', '1:500', '1:1000']);
    expect(ARCHITECTURAL_SCALES).toHaveLength(13);
  });

  it('fall back to 1:1 in the unit of the measurement system', () => {
    expect(fallbackScale('imperial')).toEqual({ id: 'default', name: '1:1 (Default)', category: 'custom', pixelsPerFoot: 1, displayUnit: 'ft' });
    expect(fallbackScale('metric').displayUnit).toBe('m');
  });

  it('treat a stored scale without a finite positive pixelsPerFoot as absent', () => {
    for (const bad of [null, {}, { pixelsPerFoot: 0 }, { pixelsPerFoot: -3 }, { pixelsPerFoot: NaN }, { pixelsPerFoot: Infinity }, { pixelsPerFoot: '54' }]) {
      expect(isUsableScale(bad)).toBe(false);
    }
    expect(isUsableScale(ARCHITECTURAL_SCALES[0])).toBe(true);
  });
});

describe('parseLengthInput', () => {
  it.each([
    [`10' 6"`, 10.5],
    [`5'-6 1/2"`, 5 + 6.5 / 12],
    ['6in', 0.5],
    ['5 ft 6', 5.5],
    ['5-6', 5.5],
    ['10 1/2', 10.5],
    ['3/4', 0.75],
    ['3.2m', 3.2],
    ['  12  ', 12],
    ["7'", 7],
    ['ft', 0],
    ['3/0', 3],
    ['-5', -5],
    ['.5', 0.5],
  ])('reads %s as %d', (text, expected) => {
    expect(parseLengthInput(text)).toBeCloseTo(expected, 12);
  });

  it.each(['', '   ', 'abc', '1e999', `1/0"`, 'x 1/2'])('gives no value for %j', (text) => {
    expect(parseLengthInput(text)).toBeUndefined();
  });
});

describe('calibration', () => {
  it('turns a line of known length into pixels per foot, unrounded', () => {
    expect(calibratedScale(216, 1, 'ft')?.pixelsPerFoot).toBe(216);
    expect(calibratedScale(216, 12, 'in')?.pixelsPerFoot).toBe(216);
    const metres = calibratedScale(216, 0.3048, 'm');
    expect(metres?.pixelsPerFoot).toBe(216 / (0.3048 * 3.28084));
    expect(metres?.pixelsPerFoot).not.toBe(216);
    expect(metres).toMatchObject({ id: 'custom', name: 'Custom Calibration', category: 'custom', displayUnit: 'm' });
    expect(calibratedScale(100, 10, 'cm')?.pixelsPerFoot).toBe(100 / (10 * 0.0328084));
  });

  it('stores nothing for a zero-length line or a length of no feet', () => {
    expect(calibratedScale(0, 10, 'ft')).toBeUndefined();
    expect(calibratedScale(100, 0, 'ft')).toBeUndefined();
    expect(calibratedScale(100, -1, 'ft')).toBeUndefined();
    expect(calibratedScale(NaN, 1, 'ft')).toBeUndefined();
  });

  it('reads marked and hyphen texts as feet whatever unit is chosen', () => {
    expect(calibrationInput('6"', 'm')).toEqual({ value: 0.5, unit: 'ft' });
    expect(calibrationInput('5-6', 'm')).toEqual({ value: 5.5, unit: 'ft' });
    expect(calibrationInput('5-6', 'ft')).toEqual({ value: 5.5, unit: 'ft' });
    expect(calibrationInput('3.2', 'm')).toEqual({ value: 3.2, unit: 'm' });
    expect(calibrationInput('0', 'ft')).toBeUndefined();
    expect(calibrationInput('nonsense', 'ft')).toBeUndefined();
  });
});

describe('unit conversion', () => {
  it('converts lengths, normalising area and odd units', () => {
    expect(lengthInUnit(216, 'ft', 216)).toBe(1);
    expect(lengthInUnit(216, 'in', 216)).toBe(12);
    expect(lengthInUnit(216, 'ft²', 216)).toBe(1);
    expect(lengthInUnit(216, 'ac', 216)).toBe(1);
    expect(lengthInUnit(216, 'ha', 216)).toBeCloseTo(0.3048, 12);
    expect(lengthInUnit(216, 'gal', 216)).toBe(1);
  });

  it('converts areas, reading a linear unit as its square', () => {
    expect(areaInUnit(54 * 54, 'ft²', 54)).toBe(1);
    expect(areaInUnit(54 * 54, 'ft', 54)).toBe(1);
    expect(areaInUnit(54 * 54, 'm', 54)).toBeCloseTo(0.09290304, 12);
    expect(areaInUnit(54 * 54 * 43560, 'ac', 54)).toBeCloseTo(1, 9);
    expect(areaInUnit(54 * 54, 'ea', 54)).toBe(1);
  });
});

describe('display formats', () => {
  it.each([
    [0, '0"'],
    [0.999, `1' 0"`],
    [1 / 96, '0 1/8"'],
    [10, `10' 0"`],
    [-2.5, `-2' 6"`],
    [-0.001, '0"'],
    [5 + 6.5 / 12, `5' 6 1/2"`],
    [0.5 + 3 / 8 / 12, '6 3/8"'],
  ])('formatFeetInches(%d) is %s', (feet, text) => {
    expect(formatFeetInches(feet)).toBe(text);
  });

  it('formats values and areas', () => {
    expect(formatValueWithUnit(0.004, 'm')).toBe('0.0040 m');
    expect(formatValueWithUnit(0, 'ft')).toBe('0 ft');
    expect(formatValueWithUnit(12.345, 'ft')).toBe('12.35 ft');
    expect(formatArea(1234.567, 'imperial')).toBe('1,234.57 sq ft');
    expect(formatArea(100, 'metric')).toBe('9.29 m²');
  });
});
