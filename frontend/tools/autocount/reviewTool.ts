// Reviewing on the canvas: a press on a candidate's box flips it between
// accepted and rejected (the box added last wins); a press elsewhere adds a
// candidate there, the size of the sample.
import { newUuid } from '../../project/ids';
import type { Point } from '../../model/geometry';
import type { AutoCountCandidate } from '../../store/autoCountSlice';
import { Tool, ToolState } from '../toolState';
import type { ToolContext, ToolPointerEvent } from '../toolEvents';
import { toggled } from './classify';
import type { Box } from '../../project/rect';

type ReviewStates = { idle: ReviewIdle };

function contains(box: Box, p: Point): boolean {
  return p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
}

export function manualCandidate(pageId: string, at: Point, sample: Box): AutoCountCandidate {
  return {
    id: newUuid(),
    pageId,
    center: { x: at.x, y: at.y },
    bbox: { x: at.x - sample.width / 2, y: at.y - sample.height / 2, width: sample.width, height: sample.height },
    score: 1,
    status: 'accepted',
    manual: true,
    userModified: true,
  };
}

class ReviewIdle extends ToolState {
  readonly id = 'idle';

  constructor(private readonly tool: Tool<ReviewStates>) {
    super();
  }

  pointerDown(event: ToolPointerEvent): void {
    if (event.button !== 0) return;
    const state = this.tool.context.store.getState();
    const { currentPageId, autoCountRegion, autoCountCandidates } = state;
    if (!currentPageId || !autoCountRegion) return;
    const hit = [...autoCountCandidates].reverse().find((c) => c.pageId === currentPageId && contains(c.bbox, event.world));
    if (hit) state.updateAutoCountCandidate(hit.id, toggled(hit));
    else state.addAutoCountCandidate(manualCandidate(currentPageId, event.world, autoCountRegion));
  }
}

export class ReviewTool extends Tool<ReviewStates> {
  readonly id = 'autoCountReview';

  constructor(context: ToolContext) {
    super(context, (tool) => ({ idle: new ReviewIdle(tool) }), 'idle');
  }
}
