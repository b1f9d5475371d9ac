// What the select tool shows while a gesture runs: dragged markups as light
// outlines (their cached picture hides them meanwhile), the box being
// resized or dragged out, and the hovered vertex.
import type { Graphics } from 'pixi.js';
import type { Point } from '../../store/geometry';
import type { EditPreview, ToolPreview } from '../../tools/toolEvents';
import { safeColour } from '../markups/markupGraphics';
import { SELECTION_BLUE, alphaOf, colourOf, strokeWidthOf } from '../markups/markupStyle';

const BOX_BLUE = 0x3b82f6;
const HOVER_RING = 0x60a5fa;
const YELLOW = '#ffff00';

export interface PreviewScale {
  /** Screen pixels per world unit. */
  scale: number;
  pixelsPerFoot: number;
}

export { previewedIds } from './pointer/selectionPreview2d';

/** Answers whether the preview was one of the select tool's. */
export function drawSelectionPreview(g: Graphics, preview: ToolPreview, view: PreviewScale): boolean {
  const px = (n: number) => n / Math.max(0.0001, view.scale);
  switch (preview.kind) {
    case 'markupEdit':
      drawEdit(g, preview, view, px);
      return true;
    case 'resizeBox': {
      const props = preview.markup.properties ?? {};
      const legend = preview.markup.type === 'legend';
      const fill = safeColour(colourOf(legend ? props.backgroundColor : props.color, YELLOW), YELLOW);
      const { x, y, w, h } = preview.box;
      g.rect(x, y, w, h).fill({ color: fill, alpha: alphaOf(props.alpha, legend ? 0.9 : 0.4) }).stroke({ width: 2, color: SELECTION_BLUE });
      return true;
    }
    case 'selectBox': {
      const { x, y, w, h } = preview.box;
      g.rect(x, y, w, h).fill({ color: BOX_BLUE, alpha: 0.2 }).stroke({ width: 1, color: BOX_BLUE });
      return true;
    }
    case 'hoverVertex':
      g.circle(preview.at.x, preview.at.y, px(11)).fill({ color: HOVER_RING, alpha: 0.24 });
      g.circle(preview.at.x, preview.at.y, px(4)).fill({ color: '#ffffff' }).stroke({ width: px(2), color: SELECTION_BLUE });
      return true;
    default:
      return false;
  }
}

function tracePath(g: Graphics, points: readonly Point[], closed: boolean): void {
  g.moveTo(points[0].x, points[0].y);
  for (let i = 1; i < points.length; i++) g.lineTo(points[i].x, points[i].y);
  if (closed) g.closePath();
}

function drawEdit(g: Graphics, preview: EditPreview, view: PreviewScale, px: (n: number) => number): void {
  for (const { markup, paths } of preview.markups) {
    const props = markup.properties ?? {};
    const width = strokeWidthOf(props, view.scale, view.pixelsPerFoot);
    const color = safeColour(colourOf(props.color, '#000000'), '#000000');
    for (const path of paths) {
      if (path.points.length < 2) continue;
      if (path.displaced) {
        tracePath(g, path.points, path.closed);
        g.stroke({ width: width + px(3), color: SELECTION_BLUE, alpha: 0.35, cap: 'round', join: 'round' });
      }
      tracePath(g, path.points, path.closed);
      g.stroke({ width, color, alpha: 0.8, cap: 'round', join: 'round' });
    }
    for (const path of paths) {
      if (!path.displaced) continue;
      for (const p of path.points) g.circle(p.x, p.y, px(3)).fill({ color: '#ffffff' }).stroke({ width: px(1), color: SELECTION_BLUE });
    }
  }
}
