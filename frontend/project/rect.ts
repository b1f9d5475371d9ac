// Axis-aligned rectangles. Two spellings, each kept where its fields are
// read by name: the view and the framed regions use width and height, the
// geometry of markups and the tools' boxes use w and h.

/** A rectangle by its top-left corner and its size. */
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The same rectangle with the short field names of markup geometry. */
export interface Bounds {
  x: number;
  y: number;
  w: number;
  h: number;
}
