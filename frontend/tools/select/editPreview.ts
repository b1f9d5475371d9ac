// The preview of markups being dragged: each shown as it will be on release,
// its moved paths marked.
import type { Markup } from '../../model/markup';
import type { EditPreview, PreviewPath } from '../toolEvents';

const CLOSED_TYPES = new Set(['area', 'highlight']);

function samePath(a: readonly { x: number; y: number }[], b: readonly { x: number; y: number }[]): boolean {
  return a.length === b.length && a.every((p, i) => p.x === b[i].x && p.y === b[i].y);
}

function previewPaths(before: Markup, after: Markup): PreviewPath[] {
  const closed = CLOSED_TYPES.has(after.type);
  return after.paths.map((points, i) => ({ points, closed, displaced: !samePath(points, before.paths[i] ?? []) }));
}

/** Pairs of a markup before and after the edit. */
export function editPreview(edits: readonly { before: Markup; after: Markup }[]): EditPreview {
  return { kind: 'markupEdit', markups: edits.map(({ before, after }) => ({ markup: after, paths: previewPaths(before, after) })) };
}
