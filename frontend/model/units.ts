// Real-world units of the interface: the menus' lists, conversions from world
// units (PDF points times 3) and the display formats.

/** World units to a PDF point: the page drawn at a view scale of 1. */
export const WORLD_UNITS_PER_POINT = 3;
export const WORLD_UNITS_PER_INCH = 72 * WORLD_UNITS_PER_POINT;

export const METRES_PER_FOOT = 0.3048;
// Feet per metre as the scales use it (not 1 / METRES_PER_FOOT).
export const FEET_PER_METRE = 3.28084;

export const LINEAR_UNITS = ['mm', 'cm', 'm', 'km', 'in', 'ft', 'yd', 'mi'] as const;
export const AREA_UNITS = ['mm²', 'cm²', 'm²', 'ha', 'km²', 'in²', 'ft²', 'yd²', 'ac', 'mi²'] as const;
export const VOLUME_UNITS = ['mm³', 'cm³', 'm³', 'in³', 'ft³', 'yd³', 'L', 'gal'] as const;
// Volume units and the last three are labels only: nothing converts them.
export const ALL_UNITS = [...LINEAR_UNITS, ...AREA_UNITS, ...VOLUME_UNITS, 'ea', 'count', 'points'] as const;

export type MeasurementSystem = 'imperial' | 'metric';

/** The unit a new length is measured in under the system. */
export function lengthUnitOf(system: MeasurementSystem): string {
  return system === 'metric' ? 'm' : 'ft';
}

/** The unit a new area is measured in under the system. */
export function areaUnitOf(system: MeasurementSystem): string {
  return system === 'metric' ? 'm²' : 'ft²';
}

// Per real-world foot.
const LENGTH_FACTORS: Record<string, number> = {
  mm: 304.8,
  cm: 30.48,
  m: METRES_PER_FOOT,
  km: 0.0003048,
  in: 12,
  ft: 1,
  yd: 1 / 3,
  mi: 1 / 5280,
};

// Per square foot.
const AREA_FACTORS: Record<string, number> = {
  'mm²': 304.8 * 304.8,
  'cm²': 30.48 * 30.48,
  'm²': METRES_PER_FOOT * METRES_PER_FOOT,
  'km²': (METRES_PER_FOOT * METRES_PER_FOOT) / 1_000_000,
  'in²': 144,
  'ft²': 1,
  'yd²': 1 / 9,
  'mi²': 1 / (5280 * 5280),
  ac: 1 / 43560,
  ha: (METRES_PER_FOOT * METRES_PER_FOOT) / 10_000,
};

export type UnitDimension = 'length' | 'area' | 'volume' | 'label';

/** The dimension a unit of the lists measures; null for any other text. */
export function unitDimension(unit: string): UnitDimension | null {
  if ((LINEAR_UNITS as readonly string[]).includes(unit)) return 'length';
  if ((AREA_UNITS as readonly string[]).includes(unit)) return 'area';
  if ((VOLUME_UNITS as readonly string[]).includes(unit)) return 'volume';
  if (unit === 'ea' || unit === 'count' || unit === 'points') return 'label';
  return null;
}

/** How many `to` make one `from`; null unless both are lengths or both are areas. */
export function unitFactor(from: string, to: string): number | null {
  const factors = from in LENGTH_FACTORS && to in LENGTH_FACTORS ? LENGTH_FACTORS : from in AREA_FACTORS && to in AREA_FACTORS ? AREA_FACTORS : null;
  return factors ? factors[to] / factors[from] : null;
}

function normaliseLengthUnit(unit: string): string {
  const bare = unit.endsWith('²') ? unit.slice(0, -1) : unit;
  if (bare === 'ac') return 'ft';
  if (bare === 'ha') return 'm';
  return bare;
}

/** A world length in `unit`; a unit without a length factor gives feet. */
export function lengthInUnit(worldLength: number, unit: string, pixelsPerFoot: number): number {
  const feet = worldLength / pixelsPerFoot;
  const factor = LENGTH_FACTORS[normaliseLengthUnit(unit)];
  return factor === undefined ? feet : feet * factor;
}

/** A world area in `unit` (a linear unit reads as its square); without a factor, square feet. */
export function areaInUnit(worldArea: number, unit: string, pixelsPerFoot: number): number {
  const squareFeet = worldArea / (pixelsPerFoot * pixelsPerFoot);
  const areaUnit = unit in LENGTH_FACTORS ? `${unit}²` : unit;
  const factor = AREA_FACTORS[areaUnit];
  return factor === undefined ? squareFeet : squareFeet * factor;
}

export function formatValueWithUnit(value: number, unit: string): string {
  if (value === 0) return `0 ${unit}`;
  const decimals = Math.abs(value) < 0.01 ? 4 : 2;
  return `${value.toFixed(decimals)} ${unit}`;
}

export function formatLength(feet: number, system: MeasurementSystem): string {
  if (system === 'metric') return formatValueWithUnit(feet * METRES_PER_FOOT, 'm');
  return formatFeetInches(feet);
}

/** Feet and inches to the nearest sixteenth: 5' 6 1/2". */
export function formatFeetInches(feet: number): string {
  if (feet === 0) return '0"';
  const sign = feet < 0 ? '-' : '';
  const magnitude = Math.abs(feet);
  let wholeFeet = Math.floor(magnitude);
  const inchesExact = (magnitude - wholeFeet) * 12;
  let wholeInches = Math.floor(inchesExact);
  let sixteenths = Math.floor((inchesExact - wholeInches) * 16 + 0.5);
  if (sixteenths === 16) {
    sixteenths = 0;
    wholeInches += 1;
  }
  if (wholeInches === 12) {
    wholeInches = 0;
    wholeFeet += 1;
  }
  let fraction = '';
  if (sixteenths !== 0) {
    let num = sixteenths;
    let den = 16;
    while (num % 2 === 0 && den % 2 === 0) {
      num /= 2;
      den /= 2;
    }
    fraction = ` ${num}/${den}`;
  }
  if (wholeFeet === 0) {
    if (wholeInches === 0 && fraction === '') return '0"';
    return `${sign}${wholeInches}${fraction}"`;
  }
  return `${sign}${wholeFeet}' ${wholeInches}${fraction}"`;
}

const areaNumber = new Intl.NumberFormat('en-US', { minimumFractionDigits: 0, maximumFractionDigits: 2 });

/** An area with thousands grouped and at most two decimals, then the unit. */
function formatAreaValue(value: number, unit: string): string {
  return `${areaNumber.format(value)} ${unit}`;
}

export function formatArea(squareFeet: number, system: MeasurementSystem): string {
  if (system === 'metric') return formatAreaValue(squareFeet * METRES_PER_FOOT * METRES_PER_FOOT, 'm²');
  return formatAreaValue(squareFeet, 'sq ft');
}
