// Framing a region of the page with one drag: the box batch renaming reads
// its names from. Boxes of 5 world units or less either way are dropped.
import type { Point } from '../../project/markupTypes';
import type { AppState } from '../../store/storeTypes';
import { Tool, ToolState } from '../toolState';
import type { ToolContext, ToolPointerEvent } from '../toolEvents';
import type { Box } from '../../project/rect';

export const REGION_MIN_SIZE = 5;
export const REGION_STYLE = { color: '#10B981', alpha: 0.2, width: 2, dash: null } as const;

export type RegionTarget = (state: AppState, region: Box) => void;

type RegionStates = { idle: RegionIdle; framing: RegionFraming };

class RegionIdle extends ToolState {
  readonly id = 'idle';

  constructor(private readonly tool: Tool<RegionStates>) {
    super();
  }

  pointerDown(event: ToolPointerEvent): void {
    if (event.button === 0) this.tool.transition('framing', event.world);
  }
}

export function regionBetween(a: Point, b: Point): Box {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

class RegionFraming extends ToolState<Point> {
  readonly id = 'framing';
  private start: Point = { x: 0, y: 0 };

  constructor(
    private readonly tool: Tool<RegionStates>,
    private readonly target: RegionTarget,
  ) {
    super();
  }

  enter(start: Point): void {
    this.start = start;
    this.preview(start, 1);
  }

  exit(): void {
    this.tool.context.setPreview(null);
  }

  pointerMove(event: ToolPointerEvent): void {
    this.preview(event.world, event.zoom);
  }

  pointerUp(event: ToolPointerEvent): void {
    const region = regionBetween(this.start, event.world);
    this.tool.transition('idle', undefined);
    if (region.width > REGION_MIN_SIZE && region.height > REGION_MIN_SIZE) this.target(this.tool.context.store.getState(), region);
  }

  private preview(to: Point, zoom: number): void {
    const { x, y, width, height } = regionBetween(this.start, to);
    const corners = [
      { x, y },
      { x: x + width, y },
      { x: x + width, y: y + height },
      { x, y: y + height },
    ];
    this.tool.context.setPreview({ kind: 'box', corners, style: { ...REGION_STYLE }, zoom });
  }
}

export class RegionTool extends Tool<RegionStates> {
  constructor(
    readonly id: string,
    context: ToolContext,
    target: RegionTarget,
  ) {
    super(context, (tool) => ({ idle: new RegionIdle(tool), framing: new RegionFraming(tool, target) }), 'idle');
  }
}
