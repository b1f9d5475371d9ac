// Draws one markup into its own graphics object and its texts into the label
// layer. Objects are kept per markup id and label key and reused.
import { CanvasTextMetrics, Container, Graphics, Text, TextStyle, type TextStyleAlign } from 'pixi.js';
import { polygonCentroid, pointsBounds, polylineLength, type Point } from '../../model/geometry';
import { holeIndicesOf, type Markup } from '../../model/markup';
import { countSymbolExtent } from '../../model/countExtent';
import { buildLegendItems } from '../../model/legendItems';
import { formatLength, type MeasurementSystem } from '../../model/units';
import { areaLabelValue, shellAreas } from '../../model/areaLabels';
import { fittedNames, type Measure } from './legendRows';
import {
  SELECTION_BLUE,
  alphaOf,
  areaLabelSize,
  boolOf,
  dashPatternOf,
  finiteNumber,
  lengthLabelSize,
  lineLabelPosition,
  segmentDashes,
  shellsAndHoles,
  sizeFactor,
  strokeWidthOf,
  uprightAngle,
  variableLines,
} from '../../model/markupStyle';
import { colourOf } from '../../model/colour';
import type { Bounds, Box } from '../../project/rect';

export interface DrawContext {
  /** Puts a new markup graphics into the markup layer, in its group at its page position. */
  placeGraphics(markup: Markup, g: Graphics): void;
  labelLayer: Container;
  graphics: Map<string, Graphics>;
  labels: Map<string, Text>;
  /** The label keys of each markup id; keys are "<id>" or "<id>-<part>". */
  labelKeys: Map<string, Set<string>>;
  viewScale: number;
  pixelsPerFoot: number;
  system: MeasurementSystem;
  dark: boolean;
  /** The world area on screen; dashes outside it are not built. */
  visible?: Box;
}

interface LabelLayout {
  x: number;
  y: number;
  size: number;
  fill: string;
  bold: boolean;
  anchorX?: number;
  anchorY?: number;
  align?: TextStyleAlign;
  lineHeight?: number;
  rotation?: number;
  zIndex?: number;
}

export interface Stroke {
  width: number;
  color: string;
  alpha: number;
  dash: { dash: number; gap: number } | null;
}

/**
 * Strokes a path at view scale `scale`: solid as one line, dashed segment
 * by segment with the pattern (in screen pixels) restarting at each corner.
 */
export function strokePoints(g: Graphics, points: readonly Point[], closed: boolean, st: Stroke, scale: number, visible?: Box): void {
  if (points.length < 2) return;
  if (!st.dash) {
    g.moveTo(points[0].x, points[0].y);
    for (let i = 1; i < points.length; i++) g.lineTo(points[i].x, points[i].y);
    if (closed) g.closePath();
    g.stroke({ width: st.width, color: st.color, alpha: st.alpha, cap: 'round', join: 'round' });
    return;
  }
  const s = Math.max(0.0001, scale);
  const dash = st.dash.dash / s;
  const gap = st.dash.gap / s;
  const count = closed ? points.length : points.length - 1;
  for (let i = 0; i < count; i++) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    for (const [p, q] of segmentDashes(a, b, dash, gap, visible)) g.moveTo(p.x, p.y).lineTo(q.x, q.y);
  }
  g.stroke({ width: st.width, color: st.color, alpha: st.alpha, cap: 'butt', join: 'round' });
}

/** Destroys the labels of every markup id that is not kept. */
export function dropLabelsExcept(ctx: Pick<DrawContext, 'labels' | 'labelKeys'>, kept: ReadonlySet<string>): number {
  let dropped = 0;
  for (const [id, keys] of ctx.labelKeys) {
    if (kept.has(id)) continue;
    for (const key of keys) {
      ctx.labels.get(key)?.destroy();
      ctx.labels.delete(key);
      dropped++;
    }
    ctx.labelKeys.delete(id);
  }
  return dropped;
}

const knownColours = new Map<string, boolean>();

/** The colour when pixi knows it, else the fallback. */
export function safeColour(value: string, fallback: string): string {
  let known = knownColours.get(value);
  if (known === undefined) {
    // pixi throws on a name it does not know
    try {
      new Graphics().rect(0, 0, 1, 1).fill({ color: value });
      known = true;
    } catch {
      known = false;
    }
    if (knownColours.size > 1024) knownColours.clear();
    knownColours.set(value, known);
  }
  return known ? value : fallback;
}

/** The style each label was last given; a text re-renders only when its style really changes. */
const labelStyles = new WeakMap<Text, string>();

class Painter {
  readonly s: number;
  constructor(
    readonly ctx: DrawContext,
    readonly g: Graphics,
    readonly id: string,
  ) {
    this.s = Math.max(0.0001, ctx.viewScale);
  }

  px(n: number): number {
    return n / this.s;
  }

  stroke(points: readonly Point[], closed: boolean, st: Stroke): void {
    strokePoints(this.g, points, closed, st, this.s, this.ctx.visible);
  }

  halo(points: readonly Point[], closed: boolean, st: Stroke): void {
    this.stroke(points, closed, { ...st, width: st.width + this.px(3), color: SELECTION_BLUE, alpha: 0.35 });
  }

  vertexHandles(paths: readonly Point[][], selectedPoints?: number[], selectedShapes?: number[]): void {
    const r = this.px(3);
    const anyPoints = !!selectedPoints && selectedPoints.length > 0;
    paths.forEach((path, pi) => {
      if (selectedShapes && selectedShapes.length > 0 && !selectedShapes.includes(pi)) return;
      path.forEach((p, i) => {
        const on = anyPoints && selectedPoints!.includes(i);
        this.g
          .circle(p.x, p.y, r)
          .fill({ color: on ? SELECTION_BLUE : '#FFFFFF' })
          .stroke({ width: this.px(1), color: !anyPoints || on ? SELECTION_BLUE : '#000000' });
      });
    });
  }

  boxHandles(box: Bounds): void {
    const half = this.px(3);
    const xs = [box.x, box.x + box.w / 2, box.x + box.w];
    const ys = [box.y, box.y + box.h / 2, box.y + box.h];
    for (const x of xs) {
      for (const y of ys) {
        if (x === xs[1] && y === ys[1]) continue;
        this.g
          .rect(x - half, y - half, half * 2, half * 2)
          .fill({ color: SELECTION_BLUE })
          .stroke({ width: this.px(0.5), color: '#FFFFFF' });
      }
    }
  }

  label(key: string, text: string, place: LabelLayout): Text {
    const { labels, labelKeys, labelLayer } = this.ctx;
    let t = labels.get(key);
    if (!t) {
      t = new Text({ text: '', resolution: 2 });
      t.scale.set(0.5);
      labels.set(key, t);
      labelLayer.addChild(t);
      let keys = labelKeys.get(this.id);
      if (!keys) labelKeys.set(this.id, (keys = new Set()));
      keys.add(key);
    }
    // Laid out at twice the size and shown at half, so it stays sharp when zoomed.
    const style = {
      fontFamily: 'Arial',
      fontSize: place.size * 2,
      fill: place.fill,
      fontWeight: place.bold ? ('bold' as const) : ('normal' as const),
      align: place.align ?? 'center',
      lineHeight: (place.lineHeight ?? place.size * 1.2) * 2,
    };
    const styleKey = `${style.fontSize}|${style.fill}|${style.fontWeight}|${style.align}|${style.lineHeight}`;
    if (labelStyles.get(t) !== styleKey) {
      t.style = style;
      labelStyles.set(t, styleKey);
    }
    t.text = text;
    t.anchor.set(place.anchorX ?? 0.5, place.anchorY ?? 0.5);
    t.position.set(place.x, place.y);
    t.rotation = place.rotation ?? 0;
    t.zIndex = place.zIndex ?? 500;
    t.visible = true;
    return t;
  }
}

function hideLabelsOf(ctx: DrawContext, id: string): void {
  for (const key of ctx.labelKeys.get(id) ?? []) {
    const text = ctx.labels.get(key);
    if (text) text.visible = false;
  }
}

/** Areas lie under lines and symbols, the legend above everything. */
export function markupZIndex(markup: Markup): number {
  return markup.type === 'legend' ? 1000 : markup.type === 'area' ? 5 : 10;
}

function graphicsFor(ctx: DrawContext, markup: Markup): Graphics {
  let g = ctx.graphics.get(markup.id);
  if (!g) {
    g = new Graphics();
    g.eventMode = 'static';
    g.cursor = 'pointer';
    ctx.graphics.set(markup.id, g);
    ctx.placeGraphics(markup, g);
  }
  g.clear();
  for (const child of g.removeChildren()) child.destroy();
  g.zIndex = markupZIndex(markup);
  g.visible = true;
  return g;
}

/** Redraws one markup; nothing without a markup layer. */
export function updateMarkupGraphics(
  ctx: DrawContext | null,
  markup: Markup,
  selected: boolean,
  selectedPoints: number[] | undefined,
  selectedShapes: number[] | undefined,
  pageMarkups: readonly Markup[],
): void {
  if (!ctx) return;
  const g = graphicsFor(ctx, markup);
  hideLabelsOf(ctx, markup.id);
  const props = markup.properties ?? {};
  if (props.hidden === true) {
    g.visible = false;
    return;
  }
  const paths = Array.isArray(markup.paths) ? markup.paths.filter(Array.isArray) : [];
  const painter = new Painter(ctx, g, markup.id);
  const colour = safeColour(colourOf(props.color, '#000000'), '#000000');
  const width = strokeWidthOf(props, ctx.viewScale, ctx.pixelsPerFoot);
  const dash = dashPatternOf(props.lineType);
  const shapeSelected = (i: number) => selected && (!selectedShapes || selectedShapes.length === 0 || selectedShapes.includes(i));
  const draw = { painter, props, paths, colour, width, dash, selected, selectedPoints, selectedShapes, shapeSelected, markup };
  switch (markup.type) {
    case 'count':
      return drawCount(draw);
    case 'legend':
      return drawLegend(draw, pageMarkups);
    case 'area':
    case 'highlight':
      return drawArea(draw);
    default:
      return drawLines(draw);
  }
}

interface Draw {
  painter: Painter;
  props: Record<string, unknown>;
  paths: Point[][];
  colour: string;
  width: number;
  dash: { dash: number; gap: number } | null;
  selected: boolean;
  selectedPoints?: number[];
  selectedShapes?: number[];
  shapeSelected(i: number): boolean;
  markup: Markup;
}

function themed(d: Draw, key: string): string {
  const dflt = d.painter.ctx.dark ? '#FFFFFF' : '#000000';
  return typeof d.props[key] === 'string' && d.props[key] !== '' ? safeColour(colourOf(d.props[key], dflt), dflt) : dflt;
}

function labelColour(d: Draw, fallback: string): string {
  const v = d.props.labelColor;
  return typeof v === 'string' && v !== '' ? safeColour(colourOf(v, fallback), fallback) : fallback;
}

function plainLabel(d: Draw, key: string, text: string, at: Point, background: boolean): void {
  const { painter } = d;
  const s = Math.min(2, Math.max(0.5, painter.s));
  const size = (finiteNumber(d.props.labelFontSize) ?? 12) / s;
  const t = painter.label(key, text, { x: at.x, y: at.y, size, fill: labelColour(d, themed(d, '__none')), bold: d.props.labelBold === true });
  if (!background) return;
  const w = t.width + 12 / s;
  const h = t.height + 6 / s;
  const dark = painter.ctx.dark;
  painter.g
    .roundRect(at.x - w / 2, at.y - h / 2, w, h, 4 / s)
    .fill({ color: dark ? '#1F2937' : '#FFFFFF', alpha: 0.85 })
    .stroke(d.selected ? { width: 1 / s, color: SELECTION_BLUE, alpha: 0.9 } : { width: 1 / s, color: dark ? '#F9FAFB' : 'rgb(17,24,39)', alpha: dark ? 0.35 : 0.22 });
}

function drawCount(d: Draw): void {
  const { painter, props, paths, colour } = d;
  const { g, ctx } = painter;
  const extent = countSymbolExtent(props, painter.s, ctx.pixelsPerFoot);
  const shape = props.shape === 'square' || props.shape === 'triangle' ? props.shape : 'circle';
  const alpha = alphaOf(props.alpha, 1);
  const outline = ctx.dark ? '#FFFFFF' : '#000000';
  const all = paths.flat();
  const symbol = (p: Point) => {
    const w = extent.kind === 'custom' ? extent.w : extent.s * 2;
    const h = extent.kind === 'custom' ? extent.h : extent.s * 2;
    if (shape === 'circle') {
      if (extent.kind === 'custom') g.ellipse(p.x, p.y, w / 2, h / 2);
      else g.circle(p.x, p.y, extent.s);
    } else if (shape === 'square') {
      g.rect(p.x - w / 2, p.y - h / 2, w, h);
    } else if (extent.kind === 'custom') {
      g.poly([p.x, p.y - h / 2, p.x - w / 2, p.y + h / 2, p.x + w / 2, p.y + h / 2]);
    } else {
      const r = extent.s;
      const th = r * Math.sqrt(3);
      g.poly([p.x, p.y - th / 1.5, p.x - r, p.y + th / 2, p.x + r, p.y + th / 2]);
    }
  };
  let index = 0;
  for (const path of paths) {
    for (const p of path) {
      symbol(p);
      g.fill({ color: colour, alpha });
      const outlined = d.selected && (!d.selectedPoints || d.selectedPoints.includes(index));
      if (outlined) {
        symbol(p);
        g.stroke({ width: painter.px(2), color: outline });
      }
      index++;
    }
  }
  const lines = variableLines(props);
  if (lines.length > 0 && all.length > 0) {
    const mean = { x: all.reduce((s, p) => s + p.x, 0) / all.length, y: all.reduce((s, p) => s + p.y, 0) / all.length };
    plainLabel(d, `${d.markup.id}-vars`, lines.join('\n'), { x: mean.x, y: mean.y - painter.px(18) }, false);
  }
}

function drawArea(d: Draw): void {
  const { painter, props, paths, colour, width, dash } = d;
  const { g, ctx } = painter;
  const { shells } = shellsAndHoles(paths.length, holeIndicesOf(props));
  const fillAlpha = alphaOf(props.alpha, 0.4);
  const lineAlpha = alphaOf(props.alpha, 0.8);
  const areas = shellAreas(paths, holeIndicesOf(props));
  for (const { index, holes: inside } of areas) {
    g.poly(paths[index].flatMap((p) => [p.x, p.y])).fill({ color: colour, alpha: fillAlpha });
    for (const hi of inside) g.poly(paths[hi].flatMap((p) => [p.x, p.y])).cut();
  }
  const stroke: Stroke = { width, color: colour, alpha: lineAlpha, dash };
  paths.forEach((path, i) => {
    if (path.length < 3) return;
    if (d.shapeSelected(i)) painter.halo(path, true, stroke);
    painter.stroke(path, true, stroke);
  });
  if (d.markup.type === 'highlight') {
    if (d.selected && paths[0]?.length >= 4) painter.boxHandles(pointsBounds(paths[0]));
    return;
  }
  if (d.selected) painter.vertexHandles(paths, d.selectedPoints, d.selectedShapes);
  const p = Math.max(0.0001, ctx.pixelsPerFoot);
  const vars = variableLines(props);
  const showLabel = boolOf(props.showLabel, true);
  const showBox = boolOf(props.showBoundingBox, false);
  if (showLabel || showBox || vars.length > 0) {
    const k = sizeFactor(props, 22);
    for (const { index: si, holes: inside, net } of areas) {
      const shell = paths[si];
      const box = pointsBounds(shell);
      const lines: string[] = [];
      if (showLabel) lines.push(`A = ${areaLabelValue(net, p, ctx.system)}`);
      if (showBox && box.w > 0 && box.h > 0) {
        lines.push(`W = ${formatLength(box.w / p, ctx.system)}`, `H = ${formatLength(box.h / p, ctx.system)}`);
      }
      lines.push(...vars);
      if (lines.length === 0) continue;
      const hasHole = inside.length > 0;
      const at = hasHole ? { x: shell[0].x + painter.px(15), y: shell[0].y + painter.px(15) } : polygonCentroid(shell);
      const size = areaLabelSize(lines, { width: box.w, height: box.h }, k);
      painter.label(`${d.markup.id}-${si}`, lines.join('\n'), {
        x: at.x,
        y: at.y,
        size,
        // black would vanish over the page inverted for the dark theme
        fill: labelColour(d, ctx.dark ? '#FFFFFF' : '#000000'),
        bold: props.labelBold !== false,
        lineHeight: 1.12 * size,
        // beside the first vertex when a hole takes the middle
        anchorX: hasHole ? 0 : 0.5,
        anchorY: hasHole ? 0 : 0.5,
      });
    }
  }
  if (boolOf(props.showEdgeLengths, false)) drawEdgeLengths(d, shells, p);
}

function drawEdgeLengths(d: Draw, shells: number[], p: number): void {
  const { painter, props, paths } = d;
  const k = sizeFactor(props, 22);
  for (const pi of shells) {
    const path = paths[pi];
    if (path.length < 3) continue;
    const centre = polygonCentroid(path);
    path.forEach((a, ei) => {
      const b = path[(ei + 1) % path.length];
      const length = Math.hypot(b.x - a.x, b.y - a.y);
      if (length === 0 || length / p < 1 / 6) return;
      const text = formatLength(length / p, painter.ctx.system);
      const size = Math.min(96, Math.max(8, ((0.9 * length) / (0.44 * text.length)) * k));
      const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      let nx = -(b.y - a.y) / length;
      let ny = (b.x - a.x) / length;
      if (nx * (mid.x - centre.x) + ny * (mid.y - centre.y) < 0) {
        nx = -nx;
        ny = -ny;
      }
      const off = Math.max(painter.px(14), 0.95 * size);
      painter.label(`${d.markup.id}-edge-${pi}-${ei}`, text, {
        x: mid.x + nx * off,
        y: mid.y + ny * off,
        size,
        fill: labelColour(d, d.colour),
        bold: props.labelBold === true,
        rotation: uprightAngle(Math.atan2(b.y - a.y, b.x - a.x)),
      });
    });
  }
}

function drawLines(d: Draw): void {
  const { painter, props, paths, colour, width, dash, markup } = d;
  const { ctx } = painter;
  const type = markup.type;
  const alpha = alphaOf(props.alpha, type === 'draw' ? 1 : type === 'note' ? 0.9 : 0.8);
  const stroke: Stroke = { width, color: colour, alpha, dash };
  const p = Math.max(0.0001, ctx.pixelsPerFoot);
  paths.forEach((path, i) => {
    if (path.length < 2) return;
    if (d.shapeSelected(i)) painter.halo(path, false, stroke);
    painter.stroke(path, false, stroke);
  });
  if (type === 'linear' || type === 'segment') {
    const vars = variableLines(props);
    const showLength = boolOf(props.showLengthLabel, false);
    if (showLength || vars.length > 0) {
      const k = sizeFactor(props, 22);
      paths.forEach((path, i) => {
        const length = polylineLength(path);
        if (path.length < 2 || length === 0) return;
        const lines = [...(showLength ? [`L = ${formatLength(length / p, ctx.system)}`] : []), ...vars];
        const size = lengthLabelSize(length, Math.max(...lines.map((l) => l.length)), k);
        const at = lineLabelPosition(path, size, lines.length);
        painter.label(`${markup.id}-len-${i}`, lines.join('\n'), {
          x: at.x,
          y: at.y,
          size,
          fill: labelColour(d, colour),
          bold: props.labelBold === true,
          lineHeight: 1.12 * size,
        });
      });
    }
  } else if (type === 'ruler') {
    for (const path of paths) {
      if (path.length < 2) continue;
      const a = path[0];
      const b = path[path.length - 1];
      const text = formatLength(Math.hypot(b.x - a.x, b.y - a.y) / p, ctx.system);
      plainLabel(d, `${markup.id}-ruler`, text, { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, true);
    }
  } else if (type === 'note') {
    drawNote(d, stroke);
  }
  if (d.selected && type !== 'draw') painter.vertexHandles(paths, d.selectedPoints, d.selectedShapes);
}

function drawNote(d: Draw, stroke: Stroke): void {
  const { painter, props, paths, markup } = d;
  const text = typeof props.text === 'string' ? props.text : '';
  paths.forEach((path, i) => {
    if (path.length < 2) return;
    const a = path[0];
    const b = path[path.length - 1];
    const angle = Math.atan2(b.y - a.y, b.x - a.x);
    const head = painter.px(10);
    for (const turn of [Math.PI / 6, -Math.PI / 6]) {
      painter.g.moveTo(a.x, a.y).lineTo(a.x + Math.cos(angle + turn) * head, a.y + Math.sin(angle + turn) * head);
    }
    painter.g.stroke({ width: stroke.width, color: stroke.color, alpha: stroke.alpha, cap: 'round', join: 'round' });
    if (text.trim() === '') return;
    const base = finiteNumber(props.labelFontSize) ?? (finiteNumber(props.fontSize) !== undefined ? Math.min(36, Math.max(8, props.fontSize as number)) : 14);
    const size = Math.max(base, painter.px(10));
    const beyond = painter.px(15);
    painter.label(`${markup.id}-note-${i}`, text, {
      x: b.x + Math.cos(angle) * beyond,
      y: b.y + Math.sin(angle) * beyond,
      size,
      fill: labelColour(d, themed(d, '__none')),
      bold: props.labelBold === true,
      anchorX: 0,
      anchorY: 0.5,
      align: 'left',
    });
  });
}

/** How wide a label of `size` is drawn: laid out at twice the size and shown at half, as `label` does. */
function labelMeasure(size: number, bold: boolean): Measure {
  const style = new TextStyle({ fontFamily: 'Arial', fontSize: size * 2, fontWeight: bold ? 'bold' : 'normal' });
  return (text) => CanvasTextMetrics.measureText(text, style).width / 2;
}

function drawLegend(d: Draw, pageMarkups: readonly Markup[]): void {
  const { painter, props, paths } = d;
  const { g, ctx } = painter;
  const corners = paths[0];
  if (!corners || corners.length < 4) return;
  const box = pointsBounds(corners);
  const left = box.x;
  const top = box.y;
  const right = box.x + box.w;
  const bottom = box.y + box.h;
  const background = safeColour(colourOf(props.backgroundColor, '#ffff00'), '#ffff00');
  const edge = themed(d, 'color');
  g.poly(corners.flatMap((p) => [p.x, p.y]))
    .fill({ color: background, alpha: alphaOf(props.alpha, 0.9, 0.1) })
    .stroke({ width: painter.px(1), color: d.selected ? SELECTION_BLUE : edge });
  const textColour = labelColour(d, ctx.dark ? '#FFFFFF' : '#000000');
  const label = finiteNumber(props.labelFontSize);
  const font = finiteNumber(props.fontSize);
  const f = label !== undefined ? Math.min(36, Math.max(8, label)) : font !== undefined ? Math.min(36, Math.max(8, font)) : 12;
  const u = Math.max(15, f + 6);
  const lift = Math.max(8, 0.75 * f);
  const sw = Math.max(10, Math.min(18, f));
  const contentLeft = left + 10;
  let y = top + 10;
  if (props.showTitle !== false) {
    const title = typeof props.title === 'string' && props.title.trim() !== '' ? props.title : 'Legend';
    const t = painter.label(`${d.markup.id}-title`, title, {
      x: contentLeft,
      y,
      size: f,
      fill: textColour,
      bold: true,
      anchorX: 0,
      anchorY: 0,
      align: 'left',
      zIndex: 1001,
    });
    y += t.height + Math.max(8, 0.65 * f);
  }
  const rows = buildLegendItems(pageMarkups, ctx.pixelsPerFoot, ctx.system);
  const firstTop = y - lift;
  const drawn: typeof rows = [];
  for (const row of rows) {
    const rowTop = y - lift;
    if (rowTop + u > bottom - 10) break;
    if (drawn.length > 0) {
      g.moveTo(contentLeft, rowTop - 1)
        .lineTo(right - 10, rowTop - 1)
        .stroke({ width: painter.px(0.5), color: textColour, alpha: 0.25 });
    }
    g.rect(contentLeft, rowTop + (u - sw) / 2, sw, sw)
      .fill({ color: safeColour(colourOf(row.color, '#000000'), '#000000') })
      .stroke({ width: painter.px(0.5), color: edge, alpha: 0.5 });
    drawn.push(row);
    y += u;
  }
  if (drawn.length > 0) {
    const common = { y: firstTop, size: f, fill: textColour, anchorY: 0, lineHeight: u, zIndex: 1001 };
    const namesLeft = contentLeft + sw + 6;
    const names = fittedNames(
      drawn.map((r) => r.name),
      drawn.map((r) => r.quantity),
      right - 10 - namesLeft,
      labelMeasure(f, props.labelBold === true),
      labelMeasure(f, true),
    );
    painter.label(`${d.markup.id}-names`, names.join('\n'), {
      ...common,
      x: namesLeft,
      bold: props.labelBold === true,
      anchorX: 0,
      align: 'left',
    });
    painter.label(`${d.markup.id}-vals`, drawn.map((r) => r.quantity).join('\n'), { ...common, x: right - 10, bold: true, anchorX: 1, align: 'right' });
  }
  if (d.selected) painter.boxHandles(box);
}
