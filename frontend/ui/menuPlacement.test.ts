import { describe, expect, it } from 'vitest';
import { keepMenuTop, placeMenu, WINDOW_MARGIN, type Box, type MenuAlign, type MenuSide } from './menuPlacement';

const WINDOW = { width: 1280, height: 800 };
const button = (left: number, top: number, width = 120, height = 26): Box => ({ left, top, right: left + width, bottom: top + height });

describe('placeMenu', () => {
  it.each<[string, Box, number, MenuSide, MenuAlign, { left: number; top: number; maxHeight: number }]>([
    ['above when it fits there', button(300, 600), 300, 'above', 'start', { left: 300, top: 300, maxHeight: 300 }],
    ['below when it does not fit above but fits below', button(300, 100), 300, 'above', 'start', { left: 300, top: 126, maxHeight: 300 }],
    ['below when it fits there', button(300, 100), 300, 'below', 'start', { left: 300, top: 126, maxHeight: 300 }],
    ['above when it does not fit below but fits above', button(300, 700), 300, 'below', 'start', { left: 300, top: 400, maxHeight: 300 }],
    // the scale menu of a raised bottom panel: 490 pixels of entries, 322 above the button, 436 below it
    ['on the roomier side, cut to the room there, when it fits on neither', button(300, 330), 490, 'above', 'start', { left: 300, top: 356, maxHeight: 436 }],
    ['above, cut, when above is roomier', button(300, 500), 700, 'below', 'start', { left: 300, top: 8, maxHeight: 492 }],
    ["with its right edge on the anchor's", button(1000, 600), 200, 'above', 'end', { left: 920, top: 400, maxHeight: 200 }],
    ['pushed back in from the right edge', button(1200, 600), 200, 'above', 'start', { left: 1280 - WINDOW_MARGIN - 200, top: 400, maxHeight: 200 }],
    ['pushed back in from the left edge', button(2, 600), 200, 'above', 'end', { left: WINDOW_MARGIN, top: 400, maxHeight: 200 }],
    ["beside the anchor, its bottom at the anchor's", button(8, 700, 36, 36), 300, 'beside', 'start', { left: 48, top: 436, maxHeight: 300 }],
    ['beside, moved down to stay under the top', button(8, 20, 36, 36), 300, 'beside', 'start', { left: 48, top: WINDOW_MARGIN, maxHeight: 300 }],
    [
      'beside, cut to the window when taller than it',
      button(8, 700, 36, 36),
      900,
      'beside',
      'start',
      { left: 48, top: WINDOW_MARGIN, maxHeight: 800 - 2 * WINDOW_MARGIN },
    ],
    ['at a point near the bottom, above it', { left: 500, top: 780, right: 500, bottom: 780 }, 120, 'below', 'start', { left: 500, top: 660, maxHeight: 120 }],
  ])('%s', (_, anchor, height, side, align, expected) => {
    const place = placeMenu(anchor, { width: 200, height }, WINDOW, side, align);
    expect(place).toEqual(expected);
    expect(place.top).toBeGreaterThanOrEqual(WINDOW_MARGIN);
    expect(place.top + place.maxHeight).toBeLessThanOrEqual(WINDOW.height - WINDOW_MARGIN);
  });

  it('keeps every menu inside every window, whatever its size and anchor', () => {
    for (const height of [50, 333, 799, 2000])
      for (const top of [-50, 0, 200, 420, 790, 900])
        for (const side of ['above', 'below', 'beside'] as const) {
          const place = placeMenu(button(600, top), { width: 200, height }, WINDOW, side);
          expect(place.top, `${side} ${height} at ${top}`).toBeGreaterThanOrEqual(WINDOW_MARGIN);
          expect(place.top + place.maxHeight, `${side} ${height} at ${top}`).toBeLessThanOrEqual(WINDOW.height - WINDOW_MARGIN);
        }
  });
});

describe('keepMenuTop', () => {
  const open = { left: 300, top: 300, maxHeight: 300 };
  it('keeps the top of a menu that got shorter or a little taller', () => {
    expect(keepMenuTop(open, 270, WINDOW)).toEqual({ left: 300, top: 300, maxHeight: 270 });
    expect(keepMenuTop(open, 330, WINDOW)).toEqual({ left: 300, top: 300, maxHeight: 330 });
  });
  it("moves it up rather than past the window's bottom, and cuts it when it is taller than the window", () => {
    expect(keepMenuTop(open, 600, WINDOW)).toEqual({ left: 300, top: 192, maxHeight: 600 });
    expect(keepMenuTop(open, 1000, WINDOW)).toEqual({ left: 300, top: WINDOW_MARGIN, maxHeight: 784 });
  });
});
