// Sizes of the resizable panels, kept within their bounds.
export const ICON_RAIL_WIDTH = 56;
export const SIDEBAR_START_WIDTH = 240;
export const SIDEBAR_MIN_WIDTH = 200;
export const SIDEBAR_MIN_EDITING_WIDTH = 280;
export const SIDEBAR_MAX_WIDTH = 400;
export const BOTTOM_START_HEIGHT = 250;
export const BOTTOM_MIN_HEIGHT = 100;
export const BOTTOM_COLLAPSED_HEIGHT = 44;

export function clampSidebarWidth(pointerX: number, editingProperties: boolean): number {
  const min = editingProperties ? SIDEBAR_MIN_EDITING_WIDTH : SIDEBAR_MIN_WIDTH;
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(min, pointerX - ICON_RAIL_WIDTH));
}

export function clampBottomHeight(pointerY: number, innerHeight: number): number {
  return Math.min(innerHeight * 0.6, Math.max(BOTTOM_MIN_HEIGHT, innerHeight - pointerY));
}
