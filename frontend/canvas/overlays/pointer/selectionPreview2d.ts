// What the select tool shows while a gesture runs, in world units: dragged
// markups as light outlines (their cached picture hides them meanwhile), the
// box being resized or dragged out, and the hovered vertex.
import type { EditPreview, ToolPreview } from '../../../tools/toolEvents';
import { safeColour } from '../../markups/markupGraphics';
import { SELECTION_BLUE, alphaOf, strokeWidthOf } from '../../../model/markupStyle';
import { colourOf } from '../../../model/colour';
import { circle, dots, fillCurrent, strokeCurrent, tracePath } from './paint2d';

const BOX_BLUE = '#3b82f6';
const HOVER_RING = '#60a5fa';
const YELLOW = '#ffff00';

export interface PreviewScale {
  /** Screen pixels per world unit. */
  scale: number;
  pixelsPerFoot: number;
}

/** The markups whose own graphics the preview stands in for. */
export function previewedIds(preview: ToolPreview | null): string[] {
  return preview?.kind === 'markupEdit' ? preview.markups.map((m) => m.markup.id) : [];
}

/** Answers whether the preview was one of the select tool's. */
export function drawSelectionPreview2d(ctx: CanvasRenderingContext2D, preview: ToolPreview, view: PreviewScale): boolean {
  const px = (n: number) => n / Math.max(0.0001, view.scale);
  switch (preview.kind) {
    case 'markupEdit':
      drawEdit(ctx, preview, view, px);
      return true;
    case 'resizeBox': {
      const props = preview.markup.properties ?? {};
      const legend = preview.markup.type === 'legend';
      const fill = safeColour(colourOf(legend ? props.backgroundColor : props.color, YELLOW), YELLOW);
      const { x, y, w, h } = preview.box;
      ctx.beginPath();
      ctx.rect(x, y, w, h);
      fillCurrent(ctx, { color: fill, alpha: alphaOf(props.alpha, legend ? 0.9 : 0.4) });
      strokeCurrent(ctx, { width: 2, color: SELECTION_BLUE });
      return true;
    }
    case 'selectBox': {
      const { x, y, w, h } = preview.box;
      ctx.beginPath();
      ctx.rect(x, y, w, h);
      fillCurrent(ctx, { color: BOX_BLUE, alpha: 0.2 });
      strokeCurrent(ctx, { width: 1, color: BOX_BLUE });
      return true;
    }
    case 'hoverVertex':
      circle(ctx, preview.at, px(11));
      fillCurrent(ctx, { color: HOVER_RING, alpha: 0.24 });
      dots(ctx, [preview.at], px(4), '#ffffff', { width: px(2), color: SELECTION_BLUE });
      return true;
    default:
      return false;
  }
}

function drawEdit(ctx: CanvasRenderingContext2D, preview: EditPreview, view: PreviewScale, px: (n: number) => number): void {
  for (const { markup, paths } of preview.markups) {
    const props = markup.properties ?? {};
    const width = strokeWidthOf(props, view.scale, view.pixelsPerFoot);
    const color = safeColour(colourOf(props.color, '#000000'), '#000000');
    for (const path of paths) {
      if (path.points.length < 2) continue;
      if (path.displaced) {
        ctx.beginPath();
        tracePath(ctx, path.points, path.closed);
        strokeCurrent(ctx, { width: width + px(3), color: SELECTION_BLUE, alpha: 0.35, cap: 'round', join: 'round' });
      }
      ctx.beginPath();
      tracePath(ctx, path.points, path.closed);
      strokeCurrent(ctx, { width, color, alpha: 0.8, cap: 'round', join: 'round' });
    }
    const moved = paths.flatMap((path) => (path.displaced ? path.points : []));
    dots(ctx, moved, px(3), '#ffffff', { width: px(1), color: SELECTION_BLUE });
  }
}
