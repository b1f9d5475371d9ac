// A stand-in for the browser's 2D context (the test DOM has none): it keeps
// every fill, stroke and text with the path, style and transform in force,
// so tests read what would reach the screen.
import type { Point } from '../../../model/geometry';

export type Segment =
  | { kind: 'move'; to: Point }
  | { kind: 'line'; to: Point }
  | { kind: 'close' }
  | { kind: 'arc'; at: Point; radius: number }
  | { kind: 'rect'; x: number; y: number; w: number; h: number };

export interface Style {
  fillStyle: string;
  strokeStyle: string;
  lineWidth: number;
  globalAlpha: number;
  lineCap: CanvasLineCap;
  lineJoin: CanvasLineJoin;
  font: string;
  /** a, b, c, d, e, f as setTransform takes them. */
  transform: number[];
}

export type Painted =
  | { op: 'fill'; path: Segment[]; style: Style }
  | { op: 'stroke'; path: Segment[]; style: Style }
  | { op: 'fillRect'; rect: [number, number, number, number]; style: Style }
  | { op: 'fillText'; text: string; at: Point; style: Style };

/** Measures text as 6 pixels a character with an ascent of 11 and a descent of 3. */
export class RecordingContext {
  fillStyle = '#000000';
  strokeStyle = '#000000';
  lineWidth = 1;
  globalAlpha = 1;
  lineCap: CanvasLineCap = 'butt';
  lineJoin: CanvasLineJoin = 'miter';
  font = '10px sans-serif';
  textBaseline: CanvasTextBaseline = 'alphabetic';
  textAlign: CanvasTextAlign = 'start';
  painted: Painted[] = [];
  clears = 0;
  private path: Segment[] = [];
  private transform = [1, 0, 0, 1, 0, 0];

  private style(): Style {
    const { fillStyle, strokeStyle, lineWidth, globalAlpha, lineCap, lineJoin, font } = this;
    return { fillStyle, strokeStyle, lineWidth, globalAlpha, lineCap, lineJoin, font, transform: [...this.transform] };
  }

  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void {
    this.transform = [a, b, c, d, e, f];
  }
  clearRect(): void {
    this.clears++;
    this.painted = [];
  }
  beginPath(): void {
    this.path = [];
  }
  moveTo(x: number, y: number): void {
    this.path.push({ kind: 'move', to: { x, y } });
  }
  lineTo(x: number, y: number): void {
    this.path.push({ kind: 'line', to: { x, y } });
  }
  closePath(): void {
    this.path.push({ kind: 'close' });
  }
  arc(x: number, y: number, radius: number): void {
    this.path.push({ kind: 'arc', at: { x, y }, radius });
  }
  rect(x: number, y: number, w: number, h: number): void {
    this.path.push({ kind: 'rect', x, y, w, h });
  }
  fill(): void {
    this.painted.push({ op: 'fill', path: [...this.path], style: this.style() });
  }
  stroke(): void {
    this.painted.push({ op: 'stroke', path: [...this.path], style: this.style() });
  }
  fillRect(x: number, y: number, w: number, h: number): void {
    this.painted.push({ op: 'fillRect', rect: [x, y, w, h], style: this.style() });
  }
  fillText(text: string, x: number, y: number): void {
    this.painted.push({ op: 'fillText', text, at: { x, y }, style: this.style() });
  }
  measureText(text: string): Pick<TextMetrics, 'width' | 'fontBoundingBoxAscent' | 'fontBoundingBoxDescent'> {
    return { width: 6 * text.length, fontBoundingBoxAscent: 11, fontBoundingBoxDescent: 3 };
  }
}
