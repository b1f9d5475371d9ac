// The drawing tools' preview of the shape in progress, in world units.
import type { Point } from '../../../model/geometry';
import type { PreviewStyle, ToolPreview } from '../../../tools/toolEvents';
import { safeColour } from '../../markups/markupGraphics';
import { dots, fillPolygon, strokeCurrent, strokeStyledPath, tracePath, type DashedPen } from './paint2d';

const DOT_RADIUS_PX = 3;
const DOT_OUTLINE_PX = 1;
const HIGHLIGHT_OUTLINE = 1;
const HIGHLIGHT_FALLBACK = '#ffff00';

const penOf = (style: PreviewStyle): DashedPen => ({ ...style, color: safeColour(style.color, '#000000') });

/** White dots with a black rim on every point but the moving end. */
function vertexDots(ctx: CanvasRenderingContext2D, points: readonly Point[], zoom: number): void {
  const s = Math.max(0.0001, zoom);
  dots(ctx, points.slice(0, -1), DOT_RADIUS_PX / s, '#ffffff', { width: DOT_OUTLINE_PX / s, color: '#000000' });
}

/** Answers whether the preview was a drawing tool's. */
export function drawToolPreview2d(ctx: CanvasRenderingContext2D, preview: ToolPreview): boolean {
  switch (preview.kind) {
    case 'line':
      ctx.beginPath();
      ctx.moveTo(preview.from.x, preview.from.y);
      ctx.lineTo(preview.to.x, preview.to.y);
      strokeCurrent(ctx, { width: preview.width, color: safeColour(preview.color, '#000000') });
      return true;
    case 'area': {
      const pen = penOf(preview.style);
      const closed = preview.points.length > 2;
      if (closed) fillPolygon(ctx, preview.points, pen);
      strokeStyledPath(ctx, preview.points, closed, pen, preview.zoom);
      vertexDots(ctx, preview.points, preview.zoom);
      return true;
    }
    case 'polyline':
      strokeStyledPath(ctx, preview.points, false, penOf(preview.style), preview.zoom);
      if (preview.dots) vertexDots(ctx, preview.points, preview.zoom);
      return true;
    case 'box': {
      const pen = penOf(preview.style);
      fillPolygon(ctx, preview.corners, pen);
      strokeStyledPath(ctx, preview.corners, true, pen, preview.zoom);
      return true;
    }
    case 'highlight': {
      const color = safeColour(preview.color, HIGHLIGHT_FALLBACK);
      fillPolygon(ctx, preview.corners, { color, alpha: preview.alpha });
      ctx.beginPath();
      tracePath(ctx, preview.corners, true);
      strokeCurrent(ctx, { width: HIGHLIGHT_OUTLINE, color });
      return true;
    }
    default:
      return false;
  }
}
