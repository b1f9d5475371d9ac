// The geometry and the rules a drawn shape is held to, free of the store.
import { isDegenerate, measureMarkup, type Markup, type MarkupType, type Point } from '../../model/markup';

/** The tools that draw markups on the page. */
export type DrawingToolId = Extract<MarkupType, 'segment' | 'linear' | 'area' | 'ruler' | 'count' | 'note' | 'draw' | 'highlight'>;

/** The points a shape needs before it can be stored. */
export function minimumPoints(tool: DrawingToolId): number {
  return tool === 'area' || tool === 'highlight' ? 3 : 2;
}

/** Tools whose markup takes further shapes after one is finished. */
const ADDS_FURTHER_SHAPES: ReadonlySet<DrawingToolId> = new Set(['area', 'linear', 'draw', 'segment']);

export function keepsActiveMarkup(tool: DrawingToolId): boolean {
  return ADDS_FURTHER_SHAPES.has(tool);
}

/** Tools whose shape in progress is stored, not dropped, when another tool is chosen. */
const FINISHED_BY_TOOL_CHANGE: ReadonlySet<DrawingToolId> = new Set(['area', 'linear', 'segment']);

export function finishedByToolChange(tool: DrawingToolId): boolean {
  return FINISHED_BY_TOOL_CHANGE.has(tool);
}

/** The rectangle of a smart box: a, then round the corners to b and back. */
export function smartBoxCorners(a: Point, b: Point): Point[] {
  return [a, { x: b.x, y: a.y }, b, { x: a.x, y: b.y }];
}

/** An axis-aligned rectangle from its top-left corner clockwise, whichever way it was dragged. */
export function rectangleCorners(a: Point, b: Point): Point[] {
  const left = Math.min(a.x, b.x);
  const right = Math.max(a.x, b.x);
  const top = Math.min(a.y, b.y);
  const bottom = Math.max(a.y, b.y);
  return [
    { x: left, y: top },
    { x: right, y: top },
    { x: right, y: bottom },
    { x: left, y: bottom },
  ];
}

/** The tools whose shapes are measured: a shape that measures nothing is not kept. */
const MEASURED: ReadonlySet<string> = new Set(['area', 'linear', 'segment']);

export function isMeasuredTool(tool: string): boolean {
  return MEASURED.has(tool);
}

/** A shape of a measured type that on its own encloses no area or has no length. */
export function measuresNothing(type: string, points: Point[]): boolean {
  return MEASURED.has(type) && isDegenerate(type, measureMarkup([points], type, {}));
}

/** Why a drawn shape was not kept, for the notice that says so. */
export function droppedShapeReason(tool: DrawingToolId, points: number): string {
  if (points < minimumPoints(tool)) return `${tool === 'area' ? 'An area' : 'A line'} needs at least ${minimumPoints(tool)} points.`;
  return tool === 'area' ? 'Its corners enclose no area.' : 'It has no length.';
}

/** A markup that an abandoned drawing leaves without anything worth keeping. */
export function isUnfinished(markup: Markup): boolean {
  if (!Array.isArray(markup.paths) || markup.paths.length === 0) return true;
  if (markup.type === 'count') return markup.properties?.count === 0;
  return isDegenerate(markup.type, markup.properties);
}
