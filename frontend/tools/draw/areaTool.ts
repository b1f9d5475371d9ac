// Areas: polygons that become shells of one area markup, the smart box
// (Shift held on the second press), and the cut-outs that add holes.
import type { Point } from '../../model/markup';
import { pointOf, type PointerInput, type ToolContext, type ToolPointerEvent, type ToolPreview } from '../toolEvents';
import { finishCutout } from './cutout';
import { DrawingTool } from './drawingTool';
import { PlacingVertices } from './placingVertices';
import { areaPreview, boxPreview } from './preview';
import { smartBoxCorners } from './shapes';
import { WaitingForPress } from './waitingForPress';

/** The smart box's key. It also turns snapping over, so the box's corner snaps as any vertex would. */
function boxKey(event: PointerInput): boolean {
  return event.shiftKey;
}

export type AreaStates = {
  waiting: WaitingForPress;
  placing: PlacingVertices;
  cuttingOut: PlacingVertices;
};

export class AreaTool extends DrawingTool<AreaStates> {
  readonly id = 'area';

  constructor(context: ToolContext) {
    super(context, (tool) => {
      const area = tool as AreaTool;
      return {
        waiting: new WaitingForPress((event) => area.startShape(event)),
        placing: new PlacingVertices('placing', area, {
          choosesMarkup: true,
          endsShape: (points, event) => area.placeSmartBox(points, event),
          preview: (points, event) => area.shapePreview(points, event),
          finish: (points) => area.completeShape(points),
        }),
        cuttingOut: new PlacingVertices('cuttingOut', area, {
          choosesMarkup: false,
          preview: (points, event) => areaPreview(points, area.defaults, area.previewView(event.zoom)),
          finish: (points) => {
            area.endShape();
            area.own(() => finishCutout(context.store, points));
          },
        }),
      };
    });
  }

  private startShape(event: ToolPointerEvent): void {
    const first = pointOf(event);
    if (this.app.isCuttingOut) return this.transition('cuttingOut', { first });
    if (this.markupForPress()) this.transition('placing', { first });
  }

  /** What a press now would do beyond adding a vertex, for the cursor's badge. */
  modifierHint(event: PointerInput): string | null {
    return this.stateId === 'placing' && this.pointsInProgress?.length === 1 && boxKey(event) ? 'Box' : null;
  }

  /** While one vertex is placed and Shift is held, the preview is the box a Shift press would make. */
  private shapePreview(points: Point[], event: ToolPointerEvent): ToolPreview | null {
    const view = this.previewView(event.zoom);
    if (points.length === 2 && boxKey(event)) return boxPreview(smartBoxCorners(points[0], points[1]), this.defaults, view);
    return areaPreview(points, this.defaults, view);
  }

  /** A Shift press with one vertex placed stores the rectangle between the two at once. */
  private placeSmartBox(points: readonly Point[], event: ToolPointerEvent): boolean {
    if (points.length !== 1 || !boxKey(event)) return false;
    this.markupForPress();
    this.endShape();
    this.appendShape(smartBoxCorners(points[0], pointOf(event)));
    if (!this.app.recordingMarkupId) this.dropActiveMarkup();
    return true;
  }
}
