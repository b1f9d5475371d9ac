// @vitest-environment jsdom
import { Container, Graphics, GraphicsContext, type RenderGroup, type Renderer } from 'pixi.js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MarkupSnapshot } from './markupSnapshot';
import { PICTURE_SLICE_MS, PictureSlices } from './pictureSlices';

/** The objects a render call draws: a group's markups, a layer's objects, or one object. */
function objectsDrawn(c: Container): number {
  if (c instanceof Graphics) return 1;
  return c.children.reduce((sum, child) => sum + objectsDrawn(child), 0);
}

/**
 * A renderer whose GPU costs 0.01 ms per object drawn, paid when the drawing
 * is waited for (or, unwaited, by the frame that follows); records the
 * objects each task draws, and the render groups updated, which a render
 * walks as pixi's does: each group, then the groups under it.
 */
function fakeRenderer() {
  let clock = 0;
  let queued = 0;
  const perTask: number[] = [0];
  const updated: Container[] = [];
  const prerender = new Set<{ prerender(o: { container: Container }): void }>();
  const renderGroup = {
    _updateRenderGroups(this: { _updateRenderGroups(g: RenderGroup): void }, group: RenderGroup) {
      updated.push(group.root);
      for (const child of group.renderGroupChildren) this._updateRenderGroups(child);
    },
  };
  const renderer = {
    runners: { prerender: { add: (r: never) => prerender.add(r), remove: (r: never) => prerender.delete(r) } },
    renderGroup,
    render(options: { container: Container }) {
      if (options.container.renderGroup) renderGroup._updateRenderGroups(options.container.renderGroup);
      const n = objectsDrawn(options.container);
      perTask[perTask.length - 1] += n;
      queued += n;
    },
    gl: {
      finish: () => {
        clock += queued * 0.01;
        queued = 0;
      },
      getParameter: () => 8192,
    },
  };
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
  const frame = (stage: Container) => {
    prerender.forEach((r) => r.prerender({ container: stage }));
    if (stage.renderGroup) renderGroup._updateRenderGroups(stage.renderGroup);
  };
  return { renderer: renderer as unknown as Renderer, perTask, updated, frame };
}

/** A markup layer of render groups of small squares (250 each unless told), and an empty label layer. */
function layers(markups: number, perGroup = 250) {
  const markupLayer = new Container({ isRenderGroup: true });
  // one shared square placed by position: tens of thousands stay cheap to build
  const square = new GraphicsContext().rect(0, 0, 1, 1).fill('#f00');
  for (let from = 0; from < markups; from += perGroup) {
    const group = new Container({ isRenderGroup: true });
    for (let i = from; i < Math.min(markups, from + perGroup); i++) {
      const g = new Graphics(square);
      g.position.set((i % 300) * 2, Math.floor(i / 300) * 2);
      g.label = `m${i}`;
      group.addChild(g);
    }
    markupLayer.addChild(group);
  }
  return [markupLayer, new Container({ isRenderGroup: true })];
}

function snapshotOf(markups: number, perGroup?: number) {
  const r = fakeRenderer();
  const pictured = layers(markups, perGroup);
  // the stage holds the layers in a view container, as the canvas does
  const stage = new Container({ isRenderGroup: true });
  const view = new Container();
  view.addChild(...pictured);
  stage.addChild(view);
  const snapshot = new MarkupSnapshot({
    renderer: r.renderer,
    layers: pictured,
    view: () => ({ x: 0, y: 0, scale: 1 }),
    screen: () => ({ width: 800, height: 800 }),
    devicePixelRatio: () => 1,
    zoomSettling: () => false,
    requestFrame: () => {},
  });
  return { ...r, snapshot, stage, layers: pictured };
}

const groupsIn = (layer: Container) => layer.children.filter((c) => c.isRenderGroup);

describe('the picture of the markups', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('of a few thousand markups is taken within the frame that asks for it', () => {
    const { snapshot, perTask, frame, stage } = snapshotOf(3000);
    frame(stage);
    expect(perTask).toEqual([3000]);
    expect(snapshot.sprite.visible).toBe(true);
    expect(snapshot.taken).toBe(1);
  });

  it('of a few markups in hundreds of groups is drawn a slice per task, each group a render call of its own', () => {
    const { snapshot, perTask, frame, stage } = snapshotOf(800, 2);
    frame(stage);
    expect(perTask).toEqual([0]);
    while (vi.getTimerCount() > 0) vi.advanceTimersToNextTimer();
    expect(snapshot.taken).toBe(1);
    expect(perTask).toEqual([800]);
  });

  it('of 20,000 markups is drawn a slice per task within the budget, every markup once, and shown once whole', () => {
    const { snapshot, perTask, frame, stage } = snapshotOf(20000);
    frame(stage);
    expect(perTask[0]).toBe(0);
    while (vi.getTimerCount() > 0) {
      expect(snapshot.sprite.visible).toBe(false);
      perTask.push(0);
      vi.advanceTimersToNextTimer();
    }
    const slices = perTask.slice(1);
    expect(slices.reduce((a, b) => a + b, 0)).toBe(20000);
    // one group first, then as many groups as the measured cost fits in the budget
    expect(slices[0]).toBe(250);
    for (const drawn of slices) expect(drawn * 0.01).toBeLessThanOrEqual(PICTURE_SLICE_MS);
    expect(slices.length).toBeGreaterThan(4);
    expect(snapshot.sprite.visible).toBe(true);
    expect(snapshot.taken).toBe(1);
    expect(snapshot.longestTakeMs).toBeLessThanOrEqual(PICTURE_SLICE_MS);
  });

  it('leaves the markup groups out of the frame pass, which only carries their transforms along', () => {
    const {
      snapshot,
      updated,
      frame,
      stage,
      layers: [markupLayer],
    } = snapshotOf(20000);
    const groups = groupsIn(markupLayer);
    const names = () => updated.map((c) => (c === stage ? 'stage' : c === markupLayer ? 'markup layer' : groups.includes(c) ? 'group' : 'other'));
    stage.renderGroup!.worldTransform.translate(50, 0);
    frame(stage);
    expect(names()).toEqual(['stage']);
    expect([markupLayer, ...groups].map((g) => g.renderGroup!.worldTransform.tx)).toEqual(Array(groups.length + 1).fill(50));
    // the picture's own drawing updates every group it draws, once
    while (vi.getTimerCount() > 0) vi.advanceTimersToNextTimer();
    expect(snapshot.taken).toBe(1);
    expect(names().filter((n) => n !== 'stage')).toEqual(Array(groups.length).fill('group'));
    updated.length = 0;
    snapshot.destroy();
    frame(stage);
    expect(names()).toContain('markup layer');
  });

  it('started again when the markups change before it is whole', () => {
    const { snapshot, perTask, frame, stage } = snapshotOf(20000);
    frame(stage);
    perTask.push(0);
    vi.advanceTimersToNextTimer();
    snapshot.invalidate();
    vi.advanceTimersToNextTimer();
    frame(stage);
    while (vi.getTimerCount() > 0) vi.advanceTimersToNextTimer();
    expect(snapshot.taken).toBe(1);
    expect(perTask.reduce((a, b) => a + b, 0)).toBe(250 + 20000);
  });
});

describe('slices of a picture', () => {
  it('a unit larger than the budget still goes alone, and the next slice follows the cost measured', () => {
    let t = 0;
    let queued = 0;
    const units = [40, 10, 10, 10, 10, 10].map((objects, i) => ({ target: i, objects }));
    const slices = new PictureSlices(units, 25);
    const taken: number[][] = [];
    while (!slices.done) {
      const drawn: number[] = [];
      slices.runSlice(
        (u) => {
          drawn.push(u);
          queued += units[u].objects;
        },
        () => {
          t += queued;
          queued = 0;
        },
        () => t,
      );
      taken.push(drawn);
    }
    expect(taken).toEqual([[0], [1, 2], [3, 4], [5]]);
  });
});
