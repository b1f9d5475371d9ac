// The scale a calibration line of known length gives.
import type { Scale } from './presets';
import { FEET_PER_METRE } from './units';
import { isHyphenLength, isMarkedLength, parseLengthInput } from './parseLengthInput';

export type CalibrationUnit = 'ft' | 'in' | 'm' | 'cm';

export function feetFromDistance(distance: number, unit: string): number {
  switch (unit) {
    case 'ft':
      return distance;
    case 'in':
      return distance / 12;
    case 'm':
      return distance * FEET_PER_METRE;
    case 'cm':
      return distance * 0.0328084;
    default:
      return distance;
  }
}

/** The calibrated scale, or undefined when the line or the length comes to nothing. */
export function calibratedScale(pixelDistance: number, realDistance: number, unit: string): Scale | undefined {
  const feet = feetFromDistance(realDistance, unit);
  if (!(feet > 0) || !(pixelDistance > 0)) return undefined;
  const pixelsPerFoot = pixelDistance / feet;
  if (!Number.isFinite(pixelsPerFoot) || pixelsPerFoot <= 0) return undefined;
  return {
    id: 'custom',
    name: 'Custom Calibration',
    category: 'custom',
    pixelsPerFoot,
    displayUnit: unit === 'm' || unit === 'cm' ? 'm' : 'ft',
  };
}

/**
 * What the calibration dialog applies for a typed text: the value and the unit
 * it is in. Marked (10' 6") and hyphen (5-6) texts are feet whatever unit
 * button is chosen; undefined while the text is not a positive length.
 */
export function calibrationInput(text: string, chosen: CalibrationUnit): { value: number; unit: CalibrationUnit } | undefined {
  const value = parseLengthInput(text);
  if (value === undefined || !(value > 0)) return undefined;
  const feetByText = isMarkedLength(text) || isHyphenLength(text);
  return { value, unit: feetByText ? 'ft' : chosen };
}
