// Draws the tool manager's preview of the gesture in progress into the
// drawing layer's one graphics object.
import type { Graphics } from 'pixi.js';
import type { Point } from '../../store/geometry';
import type { ToolPreview } from '../../tools/toolEvents';
import { strokePoints } from '../markups/markupGraphics';

const DOT_RADIUS_PX = 3;
const DOT_OUTLINE_PX = 1;
const HIGHLIGHT_OUTLINE = 1;

function fillPolygon(g: Graphics, points: readonly Point[], color: string, alpha: number): void {
  g.poly(points.flatMap((p) => [p.x, p.y])).fill({ color, alpha });
}

/** White dots with a black rim on every point but the moving end. */
function vertexDots(g: Graphics, points: readonly Point[], zoom: number): void {
  const s = Math.max(0.0001, zoom);
  for (const p of points.slice(0, -1)) {
    g.circle(p.x, p.y, DOT_RADIUS_PX / s)
      .fill({ color: '#FFFFFF' })
      .stroke({ width: DOT_OUTLINE_PX / s, color: '#000000' });
  }
}

export function drawToolPreview(g: Graphics, preview: ToolPreview | null): void {
  g.clear();
  if (!preview) return;
  switch (preview.kind) {
    case 'line':
      g.moveTo(preview.from.x, preview.from.y).lineTo(preview.to.x, preview.to.y).stroke({ width: preview.width, color: preview.color });
      return;
    case 'area': {
      const closed = preview.points.length > 2;
      if (closed) fillPolygon(g, preview.points, preview.style.color, preview.style.alpha);
      strokePoints(g, preview.points, closed, preview.style, preview.zoom);
      vertexDots(g, preview.points, preview.zoom);
      return;
    }
    case 'polyline':
      strokePoints(g, preview.points, false, preview.style, preview.zoom);
      if (preview.dots) vertexDots(g, preview.points, preview.zoom);
      return;
    case 'box':
      fillPolygon(g, preview.corners, preview.style.color, preview.style.alpha);
      strokePoints(g, preview.corners, true, preview.style, preview.zoom);
      return;
    case 'highlight':
      fillPolygon(g, preview.corners, preview.color, preview.alpha);
      g.poly(preview.corners.flatMap((p) => [p.x, p.y])).stroke({ width: HIGHLIGHT_OUTLINE, color: preview.color });
      return;
  }
}
