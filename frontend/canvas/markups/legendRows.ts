// The legend's rows fit the box the user drew: a name longer than the room
// the quantities leave ends in an ellipsis, so it never runs under its
// quantity.

/** The width a text takes, in the units of the room it must fit. */
export type Measure = (text: string) => number;

/** Between the name column and the right-aligned quantities. */
export const NAME_GAP = 12;

const ELLIPSIS = '…';

/** The text, or its longest beginning followed by an ellipsis that fits `room`. */
export function fitText(text: string, room: number, measure: Measure): string {
  if (measure(text) <= room) return text;
  const chars = [...text];
  let fits = 0;
  let tooLong = chars.length;
  while (tooLong - fits > 1) {
    const mid = (fits + tooLong) >> 1;
    if (measure(chars.slice(0, mid).join('').trimEnd() + ELLIPSIS) <= room) fits = mid;
    else tooLong = mid;
  }
  return chars.slice(0, fits).join('').trimEnd() + ELLIPSIS;
}

/** The names as they fit beside the widest quantity in `room` (from the names' start to the quantities' right edge). */
export function fittedNames(names: readonly string[], quantities: readonly string[], room: number, measureName: Measure, measureQuantity: Measure): string[] {
  const quantityWidth = Math.max(0, ...quantities.map(measureQuantity));
  const nameRoom = room - quantityWidth - NAME_GAP;
  return names.map((name) => fitText(name, nameRoom, measureName));
}
