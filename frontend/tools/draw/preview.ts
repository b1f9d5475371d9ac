// The preview of a shape in progress, styled from the tool's defaults the
// way the finished markup will be drawn.
import { alphaOf, dashPatternOf, strokeWidthOf } from '../../model/markupStyle';
import { colourOf } from '../../model/colour';
import type { MarkupProperties, Point } from '../../model/markup';
import type { PreviewStyle, ToolPreview } from '../toolEvents';

const AREA_ALPHA = 0.3;
const FREEHAND_ALPHA = 1;
const LINE_ALPHA = 0.8;
const HIGHLIGHT_COLOR = '#ffff00';
const HIGHLIGHT_ALPHA = 0.4;

/** The view and page the preview is drawn at. */
export interface PreviewView {
  zoom: number;
  pixelsPerFoot: number;
}

export function previewStyle(defaults: MarkupProperties, view: PreviewView, alpha: number): PreviewStyle {
  return {
    color: colourOf(defaults.color, '#000000'),
    alpha: alphaOf(defaults.alpha, alpha),
    width: strokeWidthOf(defaults, view.zoom, view.pixelsPerFoot),
    dash: dashPatternOf(defaults.lineType),
  };
}

/** An area's polygon so far; nothing before it has two points. */
export function areaPreview(points: Point[], defaults: MarkupProperties, view: PreviewView): ToolPreview | null {
  if (points.length < 2) return null;
  return { kind: 'area', points, style: previewStyle(defaults, view, AREA_ALPHA), zoom: view.zoom };
}

/** A line so far: freehand strokes without vertex dots and fully opaque. */
export function polylinePreview(points: Point[], defaults: MarkupProperties, view: PreviewView, freehand = false): ToolPreview | null {
  if (points.length < 2) return null;
  const style = previewStyle(defaults, view, freehand ? FREEHAND_ALPHA : LINE_ALPHA);
  return { kind: 'polyline', points, style, dots: !freehand, zoom: view.zoom };
}

export function boxPreview(corners: Point[], defaults: MarkupProperties, view: PreviewView): ToolPreview {
  return { kind: 'box', corners, style: previewStyle(defaults, view, AREA_ALPHA), zoom: view.zoom };
}

export function highlightPreview(corners: Point[], defaults: MarkupProperties): ToolPreview {
  return { kind: 'highlight', corners, color: colourOf(defaults.color, HIGHLIGHT_COLOR), alpha: alphaOf(defaults.alpha, HIGHLIGHT_ALPHA) };
}
