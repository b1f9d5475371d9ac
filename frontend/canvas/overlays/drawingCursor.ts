// The crosshair that stands for the pointer while a drawing tool is active,
// drawn in screen pixels over the canvas.
import { Graphics, Text, type Container } from 'pixi.js';
import type { CursorModel } from '../../tools/cursorModel';
import type { Size } from '../view/viewMath';

const RING = 14;
const ARM = 10;
const GUIDE_GAP = 26;
const SNAP_MARK = 6;
const SNAP_COLOR = 0x10b981;
const BADGE_OFFSET = 15;
const BADGE_MARGIN = 4;

export function drawCursor(layer: Container, model: CursorModel | null, screen: Size, dark: boolean): void {
  const [cross, badgeBox, badgeText] = layer.children as [Graphics, Graphics, Text];
  layer.visible = model !== null;
  if (!model) return;
  const ink = dark ? 0xffffff : 0x000000;
  const { x, y } = model.at;
  cross
    .clear()
    .circle(x, y, RING)
    .stroke({ width: 2, color: ink, alpha: 0.8 })
    .moveTo(x - ARM, y)
    .lineTo(x + ARM, y)
    .moveTo(x, y - ARM)
    .lineTo(x, y + ARM)
    .stroke({ width: 1, color: ink, alpha: 0.8 })
    .moveTo(x, y - GUIDE_GAP)
    .lineTo(x, 0)
    .moveTo(x, y + GUIDE_GAP)
    .lineTo(x, screen.height)
    .moveTo(x - GUIDE_GAP, y)
    .lineTo(0, y)
    .moveTo(x + GUIDE_GAP, y)
    .lineTo(screen.width, y)
    .stroke({ width: 1, color: ink, alpha: 0.2 });
  if (model.snap) {
    cross.rect(model.snap.x - SNAP_MARK / 2, model.snap.y - SNAP_MARK / 2, SNAP_MARK, SNAP_MARK).fill({ color: SNAP_COLOR });
  }
  badgeBox.clear();
  badgeText.visible = model.badge !== null;
  if (model.badge === null) return;
  badgeText.text = model.badge;
  badgeText.style.fill = dark ? '#ffffff' : '#000000';
  badgeText.position.set(x + BADGE_OFFSET + BADGE_MARGIN, y + BADGE_OFFSET + BADGE_MARGIN);
  badgeBox
    .rect(x + BADGE_OFFSET, y + BADGE_OFFSET, badgeText.width + 2 * BADGE_MARGIN, badgeText.height + 2 * BADGE_MARGIN)
    .fill({ color: dark ? 0x374151 : 0xffffff, alpha: 0.9 })
    .stroke({ width: 1, color: dark ? 0x9ca3af : 0x374151 });
}
