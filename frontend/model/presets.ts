// Drawing scales: the record kept per page, the built-in presets and the
// fallback of a page without one.
import type { Scale } from '../project/projectTypes';
import { FEET_PER_METRE, WORLD_UNITS_PER_INCH, type MeasurementSystem } from './units';

export type { Scale };

function architectural(id: string, name: string, paperInchesPerFoot: number): Scale {
  return { id, name, category: 'architectural', pixelsPerFoot: paperInchesPerFoot * WORLD_UNITS_PER_INCH, displayUnit: 'ft' };
}

function engineering(feetPerInch: number): Scale {
  return {
    id: `eng-${feetPerInch}`,
    name: `1" = ${feetPerInch}'`,
    category: 'engineering',
    pixelsPerFoot: WORLD_UNITS_PER_INCH / feetPerInch,
    displayUnit: 'ft',
  };
}

function metric(n: number): Scale {
  return {
    id: `metric-1-${n}`,
    name: `1:${n}`,
    category: 'metric',
    pixelsPerFoot: ((1000 / n / 25.4) * WORLD_UNITS_PER_INCH) / FEET_PER_METRE,
    displayUnit: 'm',
  };
}

export const ARCHITECTURAL_SCALES: readonly Scale[] = [
  architectural('arch-1-64', `1/64" = 1'0"`, 1 / 64),
  architectural('arch-1-32', `1/32" = 1'0"`, 1 / 32),
  architectural('arch-1-16', `1/16" = 1'0"`, 1 / 16),
  architectural('arch-3-32', `3/32" = 1'0"`, 3 / 32),
  architectural('arch-1-8', `1/8" = 1'0"`, 1 / 8),
  architectural('arch-3-16', `3/16" = 1'0"`, 3 / 16),
  architectural('arch-1-4', `1/4" = 1'0"`, 1 / 4),
  architectural('arch-3-8', `3/8" = 1'0"`, 3 / 8),
  architectural('arch-1-2', `1/2" = 1'0"`, 1 / 2),
  architectural('arch-3-4', `3/4" = 1'0"`, 3 / 4),
  architectural('arch-1', `1" = 1'0"`, 1),
  architectural('arch-1-1-2', `1-1/2" = 1'0"`, 1.5),
  architectural('arch-3', `3" = 1'0"`, 3),
];

export const ENGINEERING_SCALES: readonly Scale[] = [10, 20, 30, 40, 50, 60, 100].map(engineering);

export const METRIC_SCALES: readonly Scale[] = [10, 20, 25, 50, 75, 100, 125, 150, 200, 250, 500, 1000].map(metric);

export const PRESET_GROUPS: readonly { heading: string; scales: readonly Scale[] }[] = [
  { heading: 'Architectural', scales: ARCHITECTURAL_SCALES },
  { heading: 'Engineering', scales: ENGINEERING_SCALES },
  { heading: 'Metric', scales: METRIC_SCALES },
];

/** The scale a page without a stored one reads as; never written into a project. */
export function fallbackScale(system: MeasurementSystem): Scale {
  return { id: 'default', name: '1:1 (Default)', category: 'custom', pixelsPerFoot: 1, displayUnit: system === 'metric' ? 'm' : 'ft' };
}

/** A stored scale is usable only with a finite, positive pixelsPerFoot; anything else reads as absent. */
export function isUsableScale(value: unknown): value is Scale {
  if (typeof value !== 'object' || value === null) return false;
  const s = value as Partial<Scale>;
  return typeof s.pixelsPerFoot === 'number' && Number.isFinite(s.pixelsPerFoot) && s.pixelsPerFoot > 0;
}
