// The size of a count symbol on the canvas (and, at zoom 1, in exports): by
// default the same on screen at every zoom, else fixed on the page.
import type { MarkupProperties } from './markup';

export type CountExtent = { kind: 'custom'; w: number; h: number } | { kind: 'plain'; s: number };

function positiveNumber(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : undefined;
}

/** The base symbol size; 20 when 0, absent, or not a finite positive number. */
export function symbolSizeOf(properties: MarkupProperties): number {
  return positiveNumber(properties.symbolSize) ?? 20;
}

export function countSymbolExtent(properties: MarkupProperties, zoom: number, pixelsPerFoot: number): CountExtent {
  const size = symbolSizeOf(properties);
  const scaleWithZoom = properties.scaleWithZoom !== false;
  const z = positiveNumber(zoom) ?? 1;
  const width = positiveNumber(properties.symbolWidth);
  const height = positiveNumber(properties.symbolHeight);
  if (properties.useCustomSize === true && width !== undefined && height !== undefined) {
    let w = width * pixelsPerFoot;
    let h = height * pixelsPerFoot;
    if (scaleWithZoom) {
      w = Math.max(w, (size * 0.5) / z);
      h = Math.max(h, (size * 0.5) / z);
    }
    return { kind: 'custom', w, h };
  }
  // the symbol's radius: screen pixels while it keeps its size on screen, else world units
  return { kind: 'plain', s: scaleWithZoom ? size / z : size };
}
