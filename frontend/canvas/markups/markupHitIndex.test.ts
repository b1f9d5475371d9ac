// @vitest-environment jsdom
import 'pixi.js/events';
import { Container, EventBoundary, Graphics, updateRenderGroupTransforms, type RenderGroup } from 'pixi.js';
import { HIT_CELL, MarkupHitIndex, pruneHitsByIndex } from './markupHitIndex';

/** A stage with a moved, scaled view over a sortable layer of markups, as on the page canvas. */
function scene() {
  const stage = new Container({ isRenderGroup: true });
  stage.eventMode = 'static';
  const view = new Container();
  view.position.set(30, -20);
  view.scale.set(2);
  const layer = new Container({ sortableChildren: true, isRenderGroup: true });
  view.addChild(layer);
  stage.addChild(view);
  const markup = (name: string, zIndex: number, draw: (g: Graphics) => void) => {
    const g = new Graphics();
    g.label = name;
    g.eventMode = 'static';
    g.zIndex = zIndex;
    draw(g);
    layer.addChild(g);
    return g;
  };
  // spans more cells than any grid entry; added first but drawn on top
  markup('legend', 1000, (g) =>
    g
      .moveTo(-HIT_CELL * 300, 50)
      .lineTo(HIT_CELL * 300, 50)
      .stroke({ width: 6, color: '#00f' }),
  );
  // a slab with a hole under a grid of small boxes (placed by position) and diagonal strokes
  markup('slab', 5, (g) => g.rect(0, 0, 600, 400).fill('#0f0').rect(200, 100, 150, 150).cut());
  for (let i = 0; i < 300; i++) {
    const x = 10 + (i % 30) * 19;
    const y = 10 + Math.floor(i / 30) * 37;
    if (i % 2)
      markup(`m${i}`, 10, (g) =>
        g
          .moveTo(x, y)
          .lineTo(x + 12, y + 30)
          .stroke({ width: 2, color: '#f00' }),
      );
    else markup(`m${i}`, 10, (g) => g.rect(0, 0, 12, 30).fill('#f00').position.set(x, y));
  }
  const settle = () => updateRenderGroupTransforms(stage.renderGroup as RenderGroup, true);
  settle();
  return { stage, layer, markup, settle };
}

/** Stage points over the layer and around it, on a lattice that does not line up with the cells. */
function samplePoints(): [number, number][] {
  const points: [number, number][] = [];
  for (let x = -40; x < 1300; x += 11.3) for (let y = -60; y < 860; y += 9.7) points.push([x, y]);
  return points;
}

const targetName = (boundary: EventBoundary, x: number, y: number) => boundary.hitTest(x, y)?.label ?? null;

describe('hit testing through the markup index', () => {
  it('finds the same target as the full walk at every point, holes and z order included', () => {
    const { stage, layer } = scene();
    const indexed = new EventBoundary(stage);
    pruneHitsByIndex(indexed, new MarkupHitIndex(layer));
    // where the top stroke crosses box m0, before any render has sorted the layer
    expect(targetName(indexed, 30 + 2 * 15, -20 + 2 * 50)).toBe('legend');
    // the full walk follows the children's order, which the render pass sorts
    layer.sortChildren();
    const full = new EventBoundary(stage);
    const seen = new Set<string | null>();
    const differing: [number, number, string | null, string | null][] = [];
    for (const [x, y] of samplePoints()) {
      const expected = targetName(full, x, y);
      const found = targetName(indexed, x, y);
      seen.add(expected);
      if (found !== expected) differing.push([x, y, found, expected]);
    }
    expect(differing).toEqual([]);
    // the sample reached the slab, its hole (nothing), the boxes, the strokes and the top stroke
    expect(seen).toContain('slab');
    expect(seen).toContain(null);
    expect(seen).toContain('m0');
    expect(seen).toContain('m1');
    expect(seen).toContain('legend');
    // some ten thousand full walks: seconds on a loaded machine
  }, 60_000);

  it('tests the shapes of only the markups near the pointer', () => {
    const { stage, layer } = scene();
    let tested = 0;
    for (const child of layer.children) {
      const g = child as Graphics;
      const own = g.containsPoint.bind(g);
      g.containsPoint = (p) => (tested++, own(p));
    }
    const indexed = new EventBoundary(stage);
    pruneHitsByIndex(indexed, new MarkupHitIndex(layer));
    indexed.hitTest(30 + 2 * 500, -20 + 2 * 300);
    expect(tested).toBeGreaterThan(0);
    expect(tested).toBeLessThan(layer.children.length / 5);
  });

  it('sees a markup where it was redrawn once the index is told', () => {
    const { stage, layer, markup, settle } = scene();
    const index = new MarkupHitIndex(layer);
    const indexed = new EventBoundary(stage);
    pruneHitsByIndex(indexed, index);
    const far = markup('far', 20, (g) => g.rect(2000, 2000, 50, 50).fill('#000'));
    settle();
    index.invalidate();
    const at = (x: number, y: number): [number, number] => [30 + 2 * x, -20 + 2 * y];
    expect(targetName(indexed, ...at(2025, 2025))).toBe('far');
    far.clear().rect(3000, 3000, 50, 50).fill('#000');
    index.invalidate();
    expect(targetName(indexed, ...at(2025, 2025))).toBe(null);
    expect(targetName(indexed, ...at(3025, 3025))).toBe('far');
    far.destroy();
    expect(targetName(indexed, ...at(3025, 3025))).toBe(null);
  });

  it('leaves hit testing outside the layer as it was, and takes no hits while the layer is off', () => {
    const { stage, layer } = scene();
    const indexed = new EventBoundary(stage);
    pruneHitsByIndex(indexed, new MarkupHitIndex(layer));
    const over = new Graphics().rect(0, 0, 40, 40).fill('#000');
    over.label = 'cursor';
    over.eventMode = 'static';
    stage.addChild(over);
    updateRenderGroupTransforms(stage.renderGroup as RenderGroup, true);
    expect(targetName(indexed, 35, 15)).toBe('cursor');
    layer.interactiveChildren = false;
    expect(targetName(indexed, 30 + 2 * 100, -20 + 2 * 50)).toBe(null);
  });
});
