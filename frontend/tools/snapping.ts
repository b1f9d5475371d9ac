// The pointer snaps to the nearest markup vertex within a fixed distance on
// screen: zoomed in, the reach on the page shrinks, so a corner can be placed
// beside a neighbour's without landing on it.
import type { Markup, Point } from '../project/markupTypes';

export const SNAP_RADIUS_PX = 12;

/** The snap radius in world units at `zoom` screen pixels per world unit. */
export function snapRadius(zoom: number): number {
  return SNAP_RADIUS_PX / zoom;
}

export interface SnapSettings {
  /** Calibration snaps always; otherwise only while a drawing tool is active. */
  calibrating: boolean;
  drawingTool: boolean;
  snapEnabled: boolean;
  /** Shift suspends snapping when it is enabled and turns it on when it is not. */
  shiftKey: boolean;
}

export function snapApplies({ calibrating, drawingTool }: SnapSettings): boolean {
  return calibrating || drawingTool;
}

export function snapOn(settings: SnapSettings): boolean {
  if (!snapApplies(settings)) return false;
  return settings.calibrating || settings.snapEnabled !== settings.shiftKey;
}

/** The nearest vertex closer than the radius, the first found among equals; legends are never targets. */
export function nearestVertex(markups: readonly Markup[], at: Point, radius: number): Point | null {
  let best: Point | null = null;
  let bestDistance = radius;
  for (const markup of markups) {
    if (markup.type === 'legend' || !Array.isArray(markup.paths)) continue;
    for (const path of markup.paths) {
      for (const point of path) {
        const distance = Math.hypot(point.x - at.x, point.y - at.y);
        if (distance < bestDistance) {
          best = point;
          bestDistance = distance;
        }
      }
    }
  }
  return best;
}
