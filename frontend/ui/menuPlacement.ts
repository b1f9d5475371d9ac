// Where a menu goes so that all of it lies inside the window: on its anchor's
// preferred side when it fits there, else on the other side, else on the
// roomier side cut to the room it has and scrolled there. A menu that only
// fitted by running past the window's edge would hide entries no pointer can
// ever reach.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

/**
 * `above` and `below` open from the anchor's top or bottom edge; `beside`
 * opens to its right with the menu's bottom at the anchor's bottom.
 */
export type MenuSide = 'above' | 'below' | 'beside';

/** `start` lines the menu's left edge up with the anchor's, `end` its right edge. */
export type MenuAlign = 'start' | 'end';

export interface MenuPlace {
  left: number;
  top: number;
  /** The height the menu may take; it scrolls when its entries need more. */
  maxHeight: number;
}

/** The gap kept between a menu and the window's edges. */
export const WINDOW_MARGIN = 8;

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), Math.max(low, high));
}

function vertical(anchor: Box, height: number, window: Size, side: MenuSide): { top: number; maxHeight: number } {
  const room = window.height - 2 * WINDOW_MARGIN;
  if (side === 'beside') {
    const maxHeight = Math.min(height, room);
    return { top: clamp(anchor.bottom - maxHeight, WINDOW_MARGIN, window.height - WINDOW_MARGIN - maxHeight), maxHeight };
  }
  const above = Math.max(0, anchor.top - WINDOW_MARGIN);
  const below = Math.max(0, window.height - WINDOW_MARGIN - anchor.bottom);
  const fitsAbove = height <= above;
  const fitsBelow = height <= below;
  const up = side === 'above' ? fitsAbove || (!fitsBelow && above >= below) : !fitsBelow && (fitsAbove || above > below);
  const maxHeight = Math.min(height, up ? above : below, room);
  // an anchor scrolled partly out of the window still gets its menu inside it
  return { top: clamp(up ? anchor.top - maxHeight : anchor.bottom, WINDOW_MARGIN, window.height - WINDOW_MARGIN - maxHeight), maxHeight };
}

function horizontal(anchor: Box, width: number, window: Size, side: MenuSide, align: MenuAlign): number {
  const wanted = side === 'beside' ? anchor.right + 4 : align === 'end' ? anchor.right - width : anchor.left;
  return clamp(wanted, WINDOW_MARGIN, window.width - WINDOW_MARGIN - width);
}

/** The place of a menu of natural `size` at `anchor` in a window of `window` size, all in window pixels. */
export function placeMenu(anchor: Box, size: Size, window: Size, side: MenuSide, align: MenuAlign = 'start'): MenuPlace {
  const { top, maxHeight } = vertical(anchor, size.height, window, side);
  return { left: horizontal(anchor, size.width, window, side, align), top, maxHeight };
}

/**
 * The place of a menu that is already open and changed its height: its top
 * stays where it is, so that entries do not slide away under the pointer,
 * unless the menu would then run past the window's bottom.
 */
export function keepMenuTop(place: MenuPlace, height: number, window: Size): MenuPlace {
  const top = clamp(Math.min(place.top, window.height - WINDOW_MARGIN - height), WINDOW_MARGIN, place.top);
  return { ...place, top, maxHeight: Math.min(height, window.height - WINDOW_MARGIN - top) };
}
