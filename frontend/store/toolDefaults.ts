// The properties a new markup of each tool starts with.
import type { MarkupProperties } from '../model/markup';
import { areaUnitOf, lengthUnitOf, type MeasurementSystem } from '../model/units';

export type ToolId = 'select' | 'segment' | 'linear' | 'area' | 'ruler' | 'count' | 'note' | 'draw' | 'highlight' | 'legend';

export type ToolDefaults = Record<ToolId, MarkupProperties>;

function measurementBase(): MarkupProperties {
  return {
    name: 'New Measurement',
    color: '#ef4444',
    value: 0,
    unit: 'm',
    variables: [],
    formula: '',
    subItems: [],
    unitCost: 0,
    group: '',
    lineThickness: 2,
    realWorldThickness: false,
    lineThicknessFt: 0.5,
    lineType: 'solid',
    showLengthLabel: false,
    showEdgeLengths: false,
    showBoundingBox: false,
  };
}

export function buildToolDefaults(system: MeasurementSystem): ToolDefaults {
  const length = lengthUnitOf(system);
  return {
    select: {},
    segment: { ...measurementBase(), name: 'Segment measurement', color: '#ef4444', unit: length },
    linear: { ...measurementBase(), name: 'Linear measurement', color: '#ef4444', unit: length },
    area: { ...measurementBase(), name: 'Area', color: '#3b82f6', unit: areaUnitOf(system) },
    ruler: { ...measurementBase(), name: 'Measurement', color: '#ef4444', unit: length },
    count: {
      name: 'Count',
      count: 0,
      shape: 'circle',
      symbolSize: 20,
      scaleWithZoom: true,
      useCustomSize: false,
      symbolWidth: 1,
      symbolHeight: 1,
      color: '#10b981',
      group: '',
      unitCost: 0,
      unit: 'ea',
    },
    note: { text: '', fontSize: 14, color: '#f59e0b' },
    draw: { thickness: 2, lineThickness: 2, realWorldThickness: false, lineThicknessFt: 0.5, lineType: 'solid', color: '#000000' },
    highlight: {
      name: 'Highlight',
      color: '#ffff00',
      alpha: 0.5,
      lineThickness: 2,
      realWorldThickness: false,
      lineThicknessFt: 0.5,
      lineType: 'solid',
    },
    legend: { title: 'Legend', showTitle: true, fontSize: 12, color: '#000000', backgroundColor: '#ffff00', alpha: 0.9 },
  };
}

/** The segment, linear and area units follow the system; the ruler keeps its own. */
export function withMeasurementSystem(defaults: ToolDefaults, system: MeasurementSystem): ToolDefaults {
  const length = lengthUnitOf(system);
  return {
    ...defaults,
    segment: { ...defaults.segment, unit: length },
    linear: { ...defaults.linear, unit: length },
    area: { ...defaults.area, unit: areaUnitOf(system) },
  };
}
