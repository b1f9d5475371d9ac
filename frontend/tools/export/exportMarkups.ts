// The markups an export sends: a copy restricted to the source document, with
// legend rows, count sizes, area labels and line styles put into the form the
// core draws. The project's own markups are never touched.
import { dashPatternOf, segmentDashes, strokeWidthOf } from '../../model/markupStyle';
import { holeIndicesOf, type Markup } from '../../model/markup';
import { polygonCentroid, type Point } from '../../model/geometry';
import { WORLD_UNITS_PER_POINT, type MeasurementSystem } from '../../model/units';
import { areaLabelValue, shellAreas } from '../../model/areaLabels';
import { countSymbolExtent } from '../../model/countExtent';
import { buildLegendItems } from '../../model/legendItems';

export interface ExportOptions {
  includeAnnotations: boolean;
  overlayLegend: boolean;
  includeAreaLabels: boolean;
}

export interface ExportContext {
  pixelsPerFoot(pageKey: string): number;
  measurementSystem: MeasurementSystem;
}

/**
 * A PDF is looked at about at its own size, where one screen pixel is one
 * point, three world units: line widths and dashes are taken as the canvas
 * draws them at that view.
 */
const PAGE_SIZE_VIEW = 1 / WORLD_UNITS_PER_POINT;
const LINE_TYPES = new Set(['draw', 'linear', 'segment']);

function pageKeysOf(markups: Record<string, Markup[]>, docId: string): string[] {
  return Object.keys(markups).filter((key) => key.startsWith(docId + ':'));
}

function injectLegend(list: Markup[], pageKey: string, ppf: number, system: MeasurementSystem, overlay: boolean): Markup[] {
  if (!overlay) return list.filter((m) => m.type !== 'legend');
  const legend = list.find((m) => m.type === 'legend');
  if (legend) {
    const items = buildLegendItems(list, ppf, system);
    legend.properties = { ...(legend.properties ?? {}), items };
    console.log(`DEBUG: Injected ${items.length} items into legend for page ${pageKey}`);
  }
  return list;
}

function sizeCount(m: Markup, ppf: number): void {
  const p = m.properties;
  console.log(`[ExportDialog] Count ${m.id}`, {
    shape: p.shape,
    useCustomSize: p.useCustomSize,
    symbolWidth: p.symbolWidth,
    symbolHeight: p.symbolHeight,
    scaleWithZoom: p.scaleWithZoom,
    pixelsPerFoot: ppf,
  });
  const extent = countSymbolExtent(p, 1, ppf);
  if (extent.kind === 'custom') {
    p.exportWidth = extent.w;
    p.exportHeight = extent.h;
    console.log(`[ExportDialog] Injected custom size: exportWidth=${extent.w}, exportHeight=${extent.h}`);
  } else {
    p.exportSize = extent.s;
    console.log(`[ExportDialog] Injected default size: exportSize=${extent.s}`);
  }
}

export function areaLabels(m: Markup, ppf: number, system: MeasurementSystem): { text: string; pos: Point }[] {
  return shellAreas(m.paths, holeIndicesOf(m.properties)).map(({ index, holes, net }) => {
    const shell = m.paths[index];
    const pos = holes.length > 0 ? { x: shell[0].x + 15, y: shell[0].y + 15 } : polygonCentroid(shell);
    return { text: areaLabelValue(net, ppf, system), pos };
  });
}

function dashed(paths: Point[][], closed: boolean, pattern: { dash: number; gap: number }): Point[][] {
  const dash = pattern.dash / PAGE_SIZE_VIEW;
  const gap = pattern.gap / PAGE_SIZE_VIEW;
  const pieces: Point[][] = [];
  for (const path of paths) {
    const ends = closed && path.length > 2 ? [...path, path[0]] : path;
    for (let i = 0; i + 1 < ends.length; i++) for (const [a, b] of segmentDashes(ends[i], ends[i + 1], dash, gap)) pieces.push([a, b]);
  }
  return pieces;
}

/**
 * The core strokes solid lines `thickness` wide: the width the canvas shows
 * goes there, and a dashed or dotted line is sent as its dashes. An area's
 * dashed outline goes as an outline-only copy beside its unstroked fill.
 */
function styleLines(m: Markup, ppf: number): Markup[] {
  const p = m.properties;
  const thickness = strokeWidthOf(p, PAGE_SIZE_VIEW, ppf);
  const pattern = dashPatternOf(p.lineType);
  p.thickness = thickness;
  if (!pattern) return [m];
  if (LINE_TYPES.has(m.type)) return [{ ...m, paths: dashed(m.paths, false, pattern) }];
  if (m.type !== 'area') return [m];
  const outline: Markup = {
    ...m,
    id: `${m.id}-outline`,
    type: 'linear',
    paths: dashed(
      m.paths.filter((path) => path.length > 2),
      true,
      pattern,
    ),
    properties: { color: p.color, hidden: p.hidden, thickness, alpha: 1 },
  };
  p.thickness = 0;
  return [m, outline];
}

export function buildExportMarkups(markups: Record<string, Markup[]>, docId: string, options: ExportOptions, context: ExportContext): Record<string, Markup[]> {
  if (!options.includeAnnotations) return {};
  const out: Record<string, Markup[]> = {};
  for (const key of pageKeysOf(markups, docId)) {
    const ppf = context.pixelsPerFoot(key);
    let list: Markup[] = structuredClone(markups[key] ?? []).map((m) => ({ ...m, properties: m.properties ?? {} }));
    list = injectLegend(list, key, ppf, context.measurementSystem, options.overlayLegend);
    for (const m of list) {
      if (m.type === 'count') sizeCount(m, ppf);
      if (m.type === 'area' && options.includeAreaLabels) m.properties.exportLabels = areaLabels(m, ppf, context.measurementSystem);
    }
    out[key] = list.flatMap((m) => styleLines(m, ppf));
  }
  return out;
}
