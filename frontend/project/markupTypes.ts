// The markup record as projects store it: one drawn object of a page.

export interface Point {
  x: number;
  y: number;
}

export type MarkupType = 'segment' | 'linear' | 'area' | 'count' | 'note' | 'draw' | 'highlight' | 'legend' | 'ruler';

export const MARKUP_TYPES: readonly MarkupType[] = ['segment', 'linear', 'area', 'count', 'note', 'draw', 'highlight', 'legend', 'ruler'];

/** Priced, listed, and drawable only on a page with a scale. */
export const ITEM_TYPES: readonly MarkupType[] = ['segment', 'linear', 'area', 'count'];

/** Properties are an open object: unknown keys are carried unchanged. */
export type MarkupProperties = Record<string, unknown>;

export interface Markup {
  id: string;
  type: MarkupType | string;
  pageId: string;
  paths: Point[][];
  properties: MarkupProperties;
}
