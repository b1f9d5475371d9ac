// What the drawn crosshair shows: where it stands on screen, the snap mark,
// and the length of the segment being drawn with what the held keys do.
import type { Point } from '../project/markupTypes';
import { formatLength, type MeasurementSystem } from '../model/units';

export interface CursorSource {
  readonly drawsCursor: boolean;
  readonly pointerPosition: Point | null;
  readonly snapPoint: Point | null;
  /** What the held modifier keys do, as a word or two; null when none does anything. */
  readonly modifierHint: string | null;
  lastPointInProgress(): Point | null;
}

export interface ViewTransform {
  x: number;
  y: number;
  scale: number;
}

export interface CursorModel {
  /** Screen pixels over the canvas. */
  at: Point;
  snap: Point | null;
  badge: string | null;
}

const toScreen = (p: Point, view: ViewTransform): Point => ({ x: p.x * view.scale + view.x, y: p.y * view.scale + view.y });

/** Null while the system cursor shows (the select tool without calibration, or the pointer off the canvas). */
export function cursorModel(source: CursorSource, view: ViewTransform, pixelsPerFoot: number, system: MeasurementSystem | undefined): CursorModel | null {
  const pointer = source.pointerPosition;
  if (!source.drawsCursor || !pointer) return null;
  const target = source.snapPoint ?? pointer;
  const last = source.lastPointInProgress();
  const length = last ? formatLength(Math.hypot(target.x - last.x, target.y - last.y) / pixelsPerFoot, system ?? 'imperial') : null;
  const badge = [length, source.modifierHint].filter(Boolean).join(' · ') || null;
  return { at: toScreen(target, view), snap: source.snapPoint ? toScreen(source.snapPoint, view) : null, badge };
}
