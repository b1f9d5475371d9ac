// @vitest-environment jsdom
import { Container } from 'pixi.js';
import type { Markup } from '../../model/markup';
import { dropLabelsExcept, updateMarkupGraphics, type DrawContext } from './markupGraphics';

function context(dark = false): DrawContext {
  return {
    placeGraphics: () => {},
    labelLayer: new Container(),
    graphics: new Map(),
    labels: new Map(),
    labelKeys: new Map(),
    viewScale: 1,
    pixelsPerFoot: 54,
    system: 'imperial',
    dark,
  };
}

const line = (id: string, showLengthLabel: boolean): Markup =>
  ({
    id,
    type: 'linear',
    pageId: 'doc:0',
    paths: [
      [
        { x: 0, y: 0 },
        { x: 540, y: 0 },
      ],
    ],
    properties: { showLengthLabel },
  }) as Markup;

describe('label ownership', () => {
  it('a redraw hides only its own labels, even beside an id that begins with its id and "-"', () => {
    const ctx = context();
    const page = [line('a', true), line('a-b', true)];
    for (const m of page) updateMarkupGraphics(ctx, m, false, undefined, undefined, page);
    updateMarkupGraphics(ctx, line('a', false), false, undefined, undefined, page);
    expect(ctx.labels.get('a-len-0')?.visible).toBe(false);
    expect(ctx.labels.get('a-b-len-0')?.visible).toBe(true);
    expect(ctx.labels.get('a-b-len-0')?.text).toBe('L = 10\' 0"');
  });

  it('drops the labels of markups that left the page and keeps the rest', () => {
    const ctx = context();
    const page = [line('a', true), line('a-b', true)];
    for (const m of page) updateMarkupGraphics(ctx, m, false, undefined, undefined, page);
    const gone = ctx.labels.get('a-len-0')!;
    expect(dropLabelsExcept(ctx, new Set(['a-b']))).toBe(1);
    expect(gone.destroyed).toBe(true);
    expect([...ctx.labels.keys()]).toEqual(['a-b-len-0']);
    expect([...ctx.labelKeys.keys()]).toEqual(['a-b']);
  });
});

describe('area labels', () => {
  const square = (properties: Record<string, unknown>): Markup =>
    ({
      id: 'a',
      type: 'area',
      pageId: 'doc:0',
      paths: [
        [
          { x: 0, y: 0 },
          { x: 540, y: 0 },
          { x: 540, y: 540 },
          { x: 0, y: 540 },
        ],
      ],
      properties,
    }) as Markup;

  it.each([
    [false, {}, '#000000'],
    [true, {}, '#ffffff'],
    [true, { labelColor: '#ff0000' }, '#ff0000'],
  ])('dark theme %s, properties %o: the label is drawn in %s', (dark, properties, colour) => {
    const ctx = context(dark);
    const m = square(properties);
    updateMarkupGraphics(ctx, m, false, undefined, undefined, [m]);
    const label = ctx.labels.get('a-0')!;
    expect(label.visible).toBe(true);
    expect(label.style.fill).toMatch(new RegExp(colour, 'i'));
  });
});

describe('count markers', () => {
  const count = (properties: Record<string, unknown>): Markup => ({ id: 'c', type: 'count', pageId: 'doc:0', paths: [[{ x: 1000, y: 1000 }]], properties }) as Markup;

  it.each([0.08, 0.3, 1, 4, 20])('a default marker is a disc of radius 20 pixels on screen at view scale %s', (viewScale) => {
    const ctx = { ...context(), viewScale };
    const m = count({ symbolSize: 20 });
    updateMarkupGraphics(ctx, m, false, undefined, undefined, [m]);
    const bounds = ctx.graphics.get('c')!.getLocalBounds();
    expect(bounds.width * viewScale).toBeCloseTo(40, 1);
    expect(bounds.height * viewScale).toBeCloseTo(40, 1);
  });
});
