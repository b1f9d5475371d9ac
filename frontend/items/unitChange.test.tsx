// @vitest-environment jsdom
// A new unit converts the price and the values in the old unit with the
// quantity: the line costs what it did.
import { computeEstimateRows, type EstimateRow } from '../estimate/estimateRows';
import { AREA_UNITS, LINEAR_UNITS } from '../model/units';
import type { Markup } from '../model/markup';
import { pt } from '../store/storeTestKit';
import { drawSetup, SCALE } from '../tools/draw/drawTestKit';
import { enter, fieldLabelled, render, unmount } from './editorTestKit';
import { PropertiesPanel } from './PropertiesPanel';
import { unitChange } from './unitChange';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

afterEach(unmount);

const PAGE = 'doc:0';
const PPF = SCALE.pixelsPerFoot;

/** A 12.51 ft partition at $3.10 a foot, 10 % waste, studs every 2 ft and tape priced by the foot. */
function partition(id: string, extra: Record<string, unknown> = {}): Markup {
  return {
    id,
    type: 'linear',
    pageId: PAGE,
    paths: [[pt(0, 0), pt(12.51 * PPF, 0)]],
    properties: {
      name: 'Partition',
      value: 12.51 * PPF,
      unit: 'ft',
      unitCost: 3.1,
      wastePercent: 10,
      formula: 'qty * 1.05',
      variables: [{ id: 'v', name: 'spacing', value: 2, unit: 'ft' }],
      subItems: [
        { id: 's1', name: 'Studs', quantityFormula: 'roundup(qty / [spacing])', unit: 'pc', unitPrice: 4 },
        { id: 's2', name: 'Tape', quantityFormula: 'qty', unit: 'ft', unitPrice: 0.2 },
      ],
      ...extra,
    },
  };
}

function panelWith(markups: Markup[], selected: string[]) {
  const kit = drawSetup();
  kit.store.setState((s) => ({ currentProject: { ...s.currentProject!, markups: { [PAGE]: markups } } }));
  kit.state().setSelectedMarkupIds(selected);
  const host = render(<PropertiesPanel store={kit.store} />);
  const rows = () => computeEstimateRows(kit.state().currentProject, kit.state().getPageScale, undefined, 'imperial');
  return { ...kit, host, rows, unitList: () => fieldLabelled<HTMLSelectElement>(host, 'Unit') };
}

const amounts = (r: EstimateRow) => ({ item: r.itemTotal, waste: r.wasteAmount, subItems: r.subItems.map((s) => s.total), total: r.grandTotal });

describe('changing an item unit', () => {
  it('offers only the units of the markup own dimension, and shows a foreign stored unit as the default', () => {
    const { unitList } = panelWith([partition('a', { unit: 'mm²' })], ['a']);
    const options = [...unitList().options].map((o) => o.value).filter((v) => v !== '');
    expect(options).toEqual([...LINEAR_UNITS]);
    expect(unitList().value).toBe('ft');
    unmount();
    const area: Markup = { id: 'r', type: 'area', pageId: PAGE, paths: [], properties: { value: PPF * PPF, unit: 'mm' } };
    const panel = panelWith([area], ['r']);
    expect([...panel.unitList().options].map((o) => o.value).filter((v) => v !== '')).toEqual([...AREA_UNITS]);
    expect(panel.unitList().value).toBe('ft²');
  });

  it.each(['m', 'in', 'mm', 'yd'])('to %s keeps every amount of the line and converts the formula result', (unit) => {
    const { unitList, rows } = panelWith([partition('a')], ['a']);
    const [before] = rows();
    enter(unitList(), unit);
    const [after] = rows();
    expect(after.unit).toBe(unit);
    expect(amounts(after)).toEqual(amounts(before));
    const perFoot = { m: 0.3048, in: 12, mm: 304.8, yd: 1 / 3 }[unit]!;
    expect(after.quantity).toBeCloseTo(before.quantity * perFoot, 9);
    expect(after.subItems.map((s) => s.quantity)).toEqual([7, expect.closeTo(12.51 * perFoot, 9)]);
  });

  it('converts each selected markup from its own unit, and back again to the same price', () => {
    const { unitList, state } = panelWith([partition('a'), partition('b', { unit: 'in', unitCost: 1 })], ['a', 'b']);
    enter(unitList(), 'm');
    const [a, b] = state().currentProject!.markups[PAGE].map((m) => m.properties);
    expect([a.unit, b.unit]).toEqual(['m', 'm']);
    expect(a.unitCost).toBeCloseTo(3.1 / 0.3048, 9);
    expect(b.unitCost).toBeCloseTo(1 / (0.3048 / 12), 9);
    enter(unitList(), 'ft');
    expect(state().currentProject!.markups[PAGE][0].properties.unitCost).toBeCloseTo(3.1, 12);
  });

  it('refuses a unit of another dimension and leaves a count word alone', () => {
    expect(unitChange('linear', { unit: 'ft', unitCost: 2 }, 'm²', 'imperial')).toBeNull();
    expect(unitChange('area', { unit: 'ft²' }, 'ft', 'imperial')).toBeNull();
    expect(unitChange('count', { unit: 'ea', unitCost: 2 }, 'box', 'imperial')).toEqual({ unit: 'box' });
    expect(unitChange('count', { unit: 'ea' }, 'ft', 'imperial')).toBeNull();
    // an area without a unit reads as square feet, so square metres convert from those
    expect(unitChange('area', { unitCost: 1 }, 'm²', 'imperial')!.unitCost).toBeCloseTo(1 / (0.3048 * 0.3048), 9);
  });
});
