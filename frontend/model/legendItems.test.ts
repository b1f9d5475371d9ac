import { describe, expect, it } from 'vitest';
import { measureMarkup, type Markup } from './markup';
import { buildToolDefaults } from '../store/toolDefaults';
import type { MeasurementSystem } from './units';
import { countSymbolExtent } from './countExtent';
import { buildLegendItems } from './legendItems';

const markup = (type: string, properties: Record<string, unknown>, paths = [[{ x: 0, y: 0 }]]): Markup => ({
  id: `${type}-${Math.random()}`,
  type,
  pageId: 'd:0',
  paths,
  properties,
});

describe('buildLegendItems', () => {
  it('makes one row per measured markup in page order, skipping legends, hidden ones and plain drawings', () => {
    const twelve = Array.from({ length: 12 }, (_, i) => ({ x: i, y: 0 }));
    const rows = buildLegendItems(
      [
        markup('count', { name: 'Outlets', color: '#ff0000' }, [twelve]),
        markup('linear', { value: 216, unit: 'ft' }),
        markup('legend', {}),
        markup('note', { name: 'ignored' }),
        markup('area', { name: 'Hidden', hidden: true, value: 1 }),
        markup('area', { name: 'Hole', value: -216 * 216, unit: 'ft²', deduction: true, color: '#00ff00' }),
        markup('count', { name: 'Stored', count: 3 }),
      ],
      216,
      'imperial',
    );
    expect(rows).toEqual([
      { name: 'Outlets', color: '#ff0000', quantity: '12 Ct' },
      { name: 'Unnamed', color: '#000000', quantity: '1.00 ft' },
      { name: 'Hole', color: '#00ff00', quantity: '1.00 ft² (Ded)' },
      { name: 'Stored', color: '#000000', quantity: '3 Ct' },
    ]);
  });

  // A 20 ft by 10 ft room with a 5 ft by 4 ft cut-out, and a 30 ft wall, drawn
  // at 1/4" = 1'0" (54 world units per foot) with the tool defaults of `system`.
  function measuredPage(system: MeasurementSystem): Markup[] {
    const defaults = buildToolDefaults(system);
    const ft = 54;
    const room = [
      { x: 0, y: 0 },
      { x: 20 * ft, y: 0 },
      { x: 20 * ft, y: 10 * ft },
      { x: 0, y: 10 * ft },
    ];
    const cutOut = [
      { x: ft, y: ft },
      { x: 6 * ft, y: ft },
      { x: 6 * ft, y: 5 * ft },
      { x: ft, y: 5 * ft },
    ];
    const wall = [
      { x: 0, y: 0 },
      { x: 30 * ft, y: 0 },
    ];
    const drawn = (type: 'area' | 'linear', paths: Markup['paths'], extra: Record<string, unknown> = {}) =>
      markup(type, measureMarkup(paths, type, { ...defaults[type], ...extra }), paths);
    return [drawn('area', [room, cutOut], { holeIndices: [1] }), drawn('linear', [wall])];
  }

  it.each<[MeasurementSystem, string[]]>([
    ['imperial', ['180.00 ft²', '30.00 ft']],
    ['metric', ['16.72 m²', '9.14 m']],
  ])('shows the measured area and length of a scaled page in %s units', (system, quantities) => {
    expect(buildLegendItems(measuredPage(system), 54, system).map((row) => row.quantity)).toEqual(quantities);
  });

  it('applies the item formula with its variables and keeps the measure when it fails', () => {
    const vars = [{ id: '1', name: 'Waste %', value: 10, unit: '', showLabel: false }];
    const [withFormula, broken] = buildLegendItems(
      [
        markup('linear', { value: 96 * 10, unit: 'ft', formula: 'qty * (1 + [Waste %] / 100)', variables: vars }),
        markup('linear', { value: 96 * 10, unit: 'ft', formula: 'qty +' }),
      ],
      96,
      'imperial',
    );
    expect(withFormula.quantity).toBe('11.00 ft');
    expect(broken.quantity).toBe('10.00 ft');
  });

  it('reads qty as the measure even when a variable carries that name, as the estimate does', () => {
    const vars = [{ id: '1', name: 'qty', value: 99, unit: '', showLabel: false }];
    const [row] = buildLegendItems([markup('linear', { value: 96 * 10, unit: 'ft', formula: 'qty * 2', variables: vars })], 96, 'imperial');
    expect(row.quantity).toBe('20.00 ft');
  });
});

describe('countSymbolExtent', () => {
  it.each<[string, Record<string, unknown>, number, number]>([
    ['the default size at zoom 1', {}, 1, 20],
    ['the default size at zoom 2: the same 20 screen pixels', {}, 2, 10],
    ['the default size at zoom 0.25', {}, 0.25, 80],
    ['a size of 0 read as the default', { symbolSize: 0 }, 1, 20],
    ['a size of 30 kept on screen', { symbolSize: 30 }, 4, 7.5],
    ['a size of 30 in world units at zoom 4', { symbolSize: 30, scaleWithZoom: false }, 4, 30],
    ['a size of 30 in world units at zoom 0.1', { symbolSize: 30, scaleWithZoom: false }, 0.1, 30],
  ])('gives a plain symbol the radius symbolSize, in screen pixels or world units: %s', (_, properties, zoom, radius) => {
    expect(countSymbolExtent(properties, zoom, 54)).toEqual({ kind: 'plain', s: radius });
  });

  it('sizes custom symbols in feet with a floor that follows zoom', () => {
    expect(countSymbolExtent({ useCustomSize: true, symbolWidth: 2, symbolHeight: 1 }, 1, 54)).toEqual({ kind: 'custom', w: 108, h: 54 });
    expect(countSymbolExtent({ useCustomSize: true, symbolWidth: 0.01, symbolHeight: 0.01, symbolSize: 40 }, 2, 54)).toEqual({
      kind: 'custom',
      w: 10,
      h: 10,
    });
    expect(countSymbolExtent({ useCustomSize: true, symbolWidth: 0, symbolHeight: 1 }, 1, 54).kind).toBe('plain');
  });

  it('refuses sizes from files that are not finite and positive', () => {
    expect(countSymbolExtent({ symbolSize: -5 }, 1, 54)).toEqual({ kind: 'plain', s: 20 });
    expect(countSymbolExtent({ symbolSize: 1e400 }, 1, 54)).toEqual({ kind: 'plain', s: 20 });
    expect(countSymbolExtent({ useCustomSize: true, symbolWidth: NaN, symbolHeight: 1 }, 1, 54).kind).toBe('plain');
  });
});
