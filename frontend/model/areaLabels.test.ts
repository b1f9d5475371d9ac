// @vitest-environment jsdom
// An area's label on the page and its exported label give the figure its row
// in the markup table and its legend row give: the net area. The labels read
// it in square feet or square metres by the measurement system, the rows in
// the markup's own unit.
import { Container } from 'pixi.js';
import { formatMarkupQuantity } from './markupQuantity';
import type { MeasurementSystem } from './units';
import type { Markup } from './markup';
import { pt, rect } from '../store/storeTestKit';
import { CanvasMenu } from '../tools/select/contextMenu';
import { buildExportMarkups } from '../tools/export/exportMarkups';
import { buildLegendItems } from './legendItems';
import { drawSetup } from '../tools/draw/drawTestKit';
import { updateMarkupGraphics, type DrawContext } from '../canvas/markups/markupGraphics';

const PPF = 54;

function pageLabel(markup: Markup, system: MeasurementSystem): string | undefined {
  const ctx: DrawContext = {
    placeGraphics: () => {},
    labelLayer: new Container(),
    graphics: new Map(),
    labels: new Map(),
    labelKeys: new Map(),
    viewScale: 1,
    pixelsPerFoot: PPF,
    system,
    dark: false,
  };
  updateMarkupGraphics(ctx, markup, false, undefined, undefined, [markup]);
  return ctx.labels.get(`${markup.id}-0`)?.text;
}

function exportLabel(markup: Markup, system: MeasurementSystem): string {
  const options = { includeAnnotations: true, overlayLegend: false, includeAreaLabels: true };
  const sent = buildExportMarkups({ 'doc:0': [markup] }, 'doc', options, { pixelsPerFoot: () => PPF, measurementSystem: system });
  return (sent['doc:0'][0].properties.exportLabels as { text: string }[])[0].text;
}

/** The number and unit of a quantity text, its digit grouping aside. */
const figure = (text: string) =>
  text
    .replace(/^A = /, '')
    .replace(/,/g, '')
    .replace(/\.00(?= )/, '');

/** A 20 by 15 ft room with a 4 by 3 ft hole cut out through the canvas menu's "Cut Out Area". */
async function roomWithCutOut(system: MeasurementSystem, switchTo: MeasurementSystem = system) {
  const kit = drawSetup();
  kit.state().setMeasurementSystem(system);
  kit.state().setActiveTool('area');
  kit.clicks(rect(0, 0, 20 * PPF, 15 * PPF));
  kit.h.key('Enter');
  kit.state().setActiveTool('select');
  const menu = new CanvasMenu(kit.store);
  await menu.open(pt(5 * PPF, 5 * PPF), 1, { x: 0, y: 0 });
  menu.current!.items.find((item) => item.label === 'Cut Out Area')!.run();
  kit.clicks(rect(2 * PPF, 2 * PPF, 4 * PPF, 3 * PPF));
  kit.h.key('Enter');
  kit.state().setMeasurementSystem(switchTo);
  return kit.page()[0];
}

describe('area labels', () => {
  const cases: [string, MeasurementSystem, MeasurementSystem, string, string][] = [
    ['imperial', 'imperial', 'imperial', '288 ft²', '288 sq ft'],
    ['metric', 'metric', 'metric', '26.76 m²', '26.76 m²'],
    ['drawn in feet, shown after a switch to metric', 'imperial', 'metric', '288 ft²', '26.76 m²'],
  ];
  it.each(cases)('%s: the page, the table, the legend and the export read the net area', async (_name, system, shown, row, label) => {
    const room = await roomWithCutOut(system, shown);
    expect(room.properties.holeIndices).toEqual([1]);
    const table = formatMarkupQuantity(room, PPF, shown);
    const [legend] = buildLegendItems([room], PPF, shown);
    expect(figure(table)).toBe(row);
    expect(figure(legend.quantity)).toBe(row);
    expect(pageLabel(room, shown)).toBe(`A = ${label}`);
    expect(exportLabel(room, shown)).toBe(label);
  });

  it('labels each shell with its own holes taken off', () => {
    const two: Markup = {
      id: 'two',
      type: 'area',
      pageId: 'doc:0',
      paths: [rect(0, 0, 10 * PPF, 10 * PPF), rect(20 * PPF, 0, 10 * PPF, 10 * PPF), rect(PPF, PPF, 5 * PPF, 2 * PPF)],
      properties: { holeIndices: [2], unit: 'ft²', value: 1 },
    };
    expect(pageLabel(two, 'imperial')).toBe('A = 90 sq ft');
    const sent = buildExportMarkups(
      { 'doc:0': [two] },
      'doc',
      { includeAnnotations: true, overlayLegend: false, includeAreaLabels: true },
      { pixelsPerFoot: () => PPF, measurementSystem: 'imperial' },
    );
    expect((sent['doc:0'][0].properties.exportLabels as { text: string }[]).map((l) => l.text)).toEqual(['90 sq ft', '100 sq ft']);
  });

  it("reads square feet or square metres by the measurement system, whatever the markup's own unit", () => {
    for (const unit of ['ea', 'yd²', 'm²', 'ft²']) {
      const room: Markup = { id: 'c', type: 'area', pageId: 'doc:0', paths: [rect(0, 0, 10 * PPF, 120 * PPF)], properties: { unit } };
      expect(pageLabel(room, 'imperial')).toBe('A = 1,200 sq ft');
      expect(pageLabel(room, 'metric')).toBe('A = 111.48 m²');
    }
  });
});
