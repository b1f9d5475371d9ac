// The "A = " labels of an area's shells, on the page and in the export. A
// shell's label reads its own area less the holes cut out of it, so that a
// room with a hole is not labelled with a figure it is not priced at.
import { pointInPolygon, polygonArea, type Point } from './geometry';
import { formatArea, type MeasurementSystem } from './units';
import { shellsAndHoles } from './markupStyle';

export interface ShellArea {
  /** The shell's path index. */
  index: number;
  /** The holes whose first point lies inside the shell. */
  holes: number[];
  /** The shell's area less those holes', in square world units, never below 0. */
  net: number;
}

/** The shells of at least three points, each with the holes inside it and its net area. */
export function shellAreas(paths: readonly Point[][], holeIndices: readonly number[]): ShellArea[] {
  const { shells, holes } = shellsAndHoles(paths.length, holeIndices);
  const cut = holes.filter((hi) => paths[hi].length >= 3);
  const result: ShellArea[] = [];
  for (const index of shells) {
    const shell = paths[index];
    if (shell.length < 3) continue;
    const inside = cut.filter((hi) => pointInPolygon(paths[hi][0], shell));
    const net = inside.reduce((area, hi) => area - polygonArea(paths[hi]), polygonArea(shell));
    result.push({ index, holes: inside, net: Math.max(0, net) });
  }
  return result;
}

/** The text after "A = ": square feet, or square metres under the metric system. */
export function areaLabelValue(worldArea: number, pixelsPerFoot: number, system: MeasurementSystem): string {
  return formatArea(worldArea / (pixelsPerFoot * pixelsPerFoot), system);
}
