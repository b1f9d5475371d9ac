// The markup record and the measurement that turns its paths into
// quantities. Lengths are world units, areas square world units.
import type { Project } from '../project/projectTypes';
import type { Markup, MarkupProperties, Point } from '../project/markupTypes';
import { polygonArea, polylineLength } from './geometry';

export { ITEM_TYPES, MARKUP_TYPES, type Markup, type MarkupProperties, type MarkupType, type Point } from '../project/markupTypes';

export const DEFAULT_PAGE_ID = 'default';

const NEAR_ZERO = 1e-4;
const DEGENERATE_TYPES = new Set(['area', 'linear', 'segment']);

/** Only the measured length and area types can be degenerate. */
export function isDegenerate(type: string, properties: MarkupProperties | undefined): boolean {
  if (!DEGENERATE_TYPES.has(type)) return false;
  const value = properties?.value;
  return typeof value === 'number' && Math.abs(value) <= NEAR_ZERO;
}

export function holeIndicesOf(properties: MarkupProperties | undefined): number[] {
  const holes = properties?.holeIndices;
  return Array.isArray(holes) ? holes.filter((i): i is number => typeof i === 'number') : [];
}

/** A fresh properties object with the measurement keys of `type` rewritten. */
export function measureMarkup(paths: readonly (readonly Point[])[], type: string, properties?: MarkupProperties): MarkupProperties {
  const props: MarkupProperties = { ...(properties ?? {}) };
  switch (type) {
    case 'count':
      props.count = paths.length > 0 ? paths[0].length : 0;
      return props;
    case 'area': {
      const holeIndices = holeIndicesOf(properties);
      const holes = new Set(holeIndices);
      let total = 0;
      paths.forEach((path, index) => {
        total += holes.has(index) ? -polygonArea(path) : polygonArea(path);
      });
      if (total < 0) {
        console.warn('[markup] holes exceed shell for area markup; clamping to 0');
        total = 0;
      }
      const deduction = props.deduction === true;
      props.deduction = deduction;
      props.value = deduction ? -total : total;
      props.holeIndices = holeIndices;
      return props;
    }
    case 'segment':
    case 'linear':
    case 'ruler':
      props.value = paths.reduce((sum, path) => sum + polylineLength(path), 0);
      return props;
    default:
      return props;
  }
}

/** Merges the paths of count markups that have several; same object when nothing changes. */
export function migrateCountMarkups(project: Project): Project {
  if (!project.markups) return project;
  let changed = false;
  const markups: Record<string, Markup[]> = {};
  for (const [pageId, list] of Object.entries(project.markups)) {
    markups[pageId] = list.map((markup) => {
      if (markup.type !== 'count' || !Array.isArray(markup.paths) || markup.paths.length <= 1) return markup;
      changed = true;
      const merged = markup.paths.flat();
      return { ...markup, paths: [merged], properties: { ...markup.properties, count: merged.length } };
    });
  }
  if (!changed) return project;
  return { ...project, markups, updatedAt: new Date().toISOString() };
}
