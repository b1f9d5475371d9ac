import { areaBox, areaCovers, areaSharp, boxContains, SNAPSHOT_MARGIN, snapshotArea } from './snapshotPlan';

const screen = { width: 1000, height: 600 };
const page = { x: 0, y: 0, width: 1836, height: 2376 };

/** Device pixel of a world coordinate minus its texel in the picture: whole numbers when texels fall on pixels. */
function texelShift(world: number, corner: number, viewOffset: number, scale: number, ratio: number): number {
  return (world * scale + viewOffset) * ratio - (world - corner) * scale * ratio;
}

describe('snapshot area', () => {
  it.each([
    { view: { x: -3000, y: -2000, scale: 4 }, ratio: 1 },
    { view: { x: -3000.37, y: -1999.5, scale: 4 }, ratio: 1 },
    { view: { x: -813.2, y: -407.9, scale: 1.44 }, ratio: 1.25 },
    { view: { x: -20000.25, y: -30000, scale: 20 }, ratio: 2 },
  ])('zoomed in at $view.scale (ratio $ratio): the screen and half a screen around it, texels on device pixels', ({ view, ratio }) => {
    const area = snapshotArea(view, screen, page, ratio, 16384)!;
    expect(area.resolution).toBeCloseTo(view.scale * ratio, 12);
    const box = areaBox(area);
    const seen = { x: -view.x / view.scale, y: -view.y / view.scale, width: screen.width / view.scale, height: screen.height / view.scale };
    const margin = { x: seen.width * SNAPSHOT_MARGIN, y: seen.height * SNAPSHOT_MARGIN };
    const wanted = { x: seen.x - margin.x, y: seen.y - margin.y, width: seen.width + 2 * margin.x, height: seen.height + 2 * margin.y };
    expect(boxContains(box, wanted)).toBe(true);
    // no more than a texel beyond what is wanted
    expect(box.width - wanted.width).toBeLessThanOrEqual(2 / area.resolution + 1e-9);
    expect(area.texelsWide).toBeLessThanOrEqual(Math.ceil(screen.width * ratio * (1 + 2 * SNAPSHOT_MARGIN)) + 1);
    for (const w of [box.x, seen.x + 0.3, seen.x + seen.width]) {
      const shift = texelShift(w, area.x, view.x, view.scale, ratio);
      expect(Math.abs(shift - Math.round(shift))).toBeLessThan(1e-6);
    }
  });

  it('takes the whole page, and no more, when the page fits the screen', () => {
    const view = { x: 269.6, y: 30, scale: 0.227 };
    const area = snapshotArea(view, screen, page, 1, 16384)!;
    const box = areaBox(area);
    expect(boxContains(box, page)).toBe(true);
    expect(box.x).toBeGreaterThan(page.x - 1 / area.resolution);
    expect(box.width).toBeLessThan(page.width + 2 / area.resolution);
  });

  it('gives up the margin, never the screen, to stay within the texture limit', () => {
    const view = { x: -20000, y: -30000, scale: 20 };
    const wide = { width: 2560, height: 1440 };
    const area = snapshotArea(view, wide, page, 2, 8192)!;
    expect(area.texelsWide).toBeLessThanOrEqual(8192);
    expect(area.texelsHigh).toBeLessThanOrEqual(8192);
    expect(areaCovers(area, view, wide, page)).toBe(true);
    // the height still has room for its whole margin: 1440 × 2 × 2 texels
    expect(area.texelsHigh).toBeGreaterThanOrEqual(1440 * 2 * 2);
  });

  it('is nothing when the drawn content lies beyond the margin', () => {
    expect(snapshotArea({ x: -100000, y: 0, scale: 4 }, screen, page, 1, 16384)).toBeNull();
    expect(snapshotArea({ x: 0, y: 0, scale: 0 }, screen, page, 1, 16384)).toBeNull();
  });
});

describe('snapshot use', () => {
  const view = { x: -3000, y: -2000, scale: 4 };
  const area = snapshotArea(view, screen, page, 1, 16384)!;

  it.each([
    { pan: [0, 0], covers: true },
    { pan: [490, -290], covers: true },
    // beyond half a screen the picture runs out
    { pan: [520, 0], covers: false },
    { pan: [0, -320], covers: false },
  ])('a pan by $pan keeps the screen covered: $covers', ({ pan, covers }) => {
    expect(areaCovers(area, { ...view, x: view.x + pan[0], y: view.y + pan[1] }, screen, page)).toBe(covers);
  });

  it('stays covered where the screen runs off the content, as long as the content shown is inside', () => {
    const edge = { x: 100, y: 50, scale: 0.5 };
    const near = snapshotArea(edge, screen, page, 1, 16384)!;
    expect(areaCovers(near, { ...edge, x: edge.x + 150 }, screen, page)).toBe(true);
  });

  it.each([
    { change: 'none', next: view, sharp: true },
    { change: 'a whole-pixel pan', next: { ...view, x: view.x + 37, y: view.y - 12 }, sharp: true },
    { change: 'a half-pixel pan', next: { ...view, x: view.x + 0.5 }, sharp: false },
    { change: 'a zoom', next: { ...view, scale: view.scale * 1.2 }, sharp: false },
  ])('after $change the picture maps texel for pixel: $sharp', ({ next, sharp }) => {
    expect(areaSharp(area, next, 1)).toBe(sharp);
  });
});
