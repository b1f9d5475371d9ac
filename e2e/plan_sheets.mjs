// Plan sheets as dense as real ones, for the benchmarks of the page canvas.

/**
 * A floor of rooms on a grid, each with double walls, a door, a 2 x 2 ceiling
 * grid, a supply branch off the trunk with its diffuser and flex duct, a
 * return grille, sprinkler heads, a dimension and its tags: the content a
 * mechanical sheet holds. Answers the content stream and what it drew.
 */
export function mechanicalPlan({ width, height }) {
  const ops = [];
  let strokes = 0;
  let texts = 0;
  const n = (v) => +v.toFixed(2);
  const style = (gray, w) => ops.push(`${gray} G ${w} w`);
  const line = (x1, y1, x2, y2) => {
    ops.push(`${n(x1)} ${n(y1)} m ${n(x2)} ${n(y2)} l S`);
    strokes++;
  };
  const circle = (x, y, r) => {
    const k = r * 0.5523;
    ops.push(`${n(x + r)} ${n(y)} m ${n(x + r)} ${n(y + k)} ${n(x + k)} ${n(y + r)} ${n(x)} ${n(y + r)} c ${n(x - k)} ${n(y + r)} ${n(x - r)} ${n(y + k)} ${n(x - r)} ${n(y)} c ` +
      `${n(x - r)} ${n(y - k)} ${n(x - k)} ${n(y - r)} ${n(x)} ${n(y - r)} c ${n(x + k)} ${n(y - r)} ${n(x + r)} ${n(y - k)} ${n(x + r)} ${n(y)} c S`);
    strokes++;
  };
  const text = (x, y, size, s) => {
    ops.push(`BT /F1 ${size} Tf ${n(x)} ${n(y)} Td (${s}) Tj ET`);
    texts++;
  };
  const cellW = 68;
  const cellH = 74;
  const left = 72;
  const bottom = 72;
  const cols = Math.floor((width - 216) / cellW);
  const rows = Math.floor((height - 144) / cellH);
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const x = left + c * cellW;
      const y = bottom + r * cellH;
      const number = 100 * (r + 1) + c + 1;
      style(0, 1.2);
      for (const inset of [0, 3]) {
        line(x + inset, y + inset, x + cellW - inset, y + inset);
        line(x + cellW - inset, y + inset, x + cellW - inset, y + cellH - inset);
        line(x + cellW - inset, y + cellH - inset, x + inset, y + cellH - inset);
        line(x + inset, y + cellH - inset, x + inset, y + inset);
      }
      style(0, 0.5);
      line(x + 8, y + 3, x + 8, y + 17);
      ops.push(`${n(x + 8)} ${n(y + 17)} m ${n(x + 16)} ${n(y + 17)} ${n(x + 22)} ${n(y + 11)} ${n(x + 22)} ${n(y + 3)} c S`);
      strokes++;
      style(0.6, 0.15);
      for (let gx = x + 6; gx < x + cellW - 4; gx += 6.5) line(gx, y + 4, gx, y + cellH - 4);
      for (let gy = y + 6; gy < y + cellH - 4; gy += 6.5) line(x + 4, gy, x + cellW - 4, gy);
      // the trunk along the top of the row, the branch down to a diffuser
      style(0.1, 0.8);
      line(x, y + cellH - 10, x + cellW, y + cellH - 10);
      line(x, y + cellH - 18, x + cellW, y + cellH - 18);
      line(x + 30, y + cellH - 18, x + 30, y + 44);
      line(x + 38, y + cellH - 18, x + 38, y + 44);
      line(x + 26, y + 44, x + 42, y + 44);
      line(x + 42, y + 44, x + 42, y + 28);
      line(x + 42, y + 28, x + 26, y + 28);
      line(x + 26, y + 28, x + 26, y + 44);
      line(x + 26, y + 44, x + 42, y + 28);
      line(x + 26, y + 28, x + 42, y + 44);
      ops.push(`${n(x + 42)} ${n(y + 36)} m ${n(x + 46)} ${n(y + 40)} l ${n(x + 50)} ${n(y + 32)} l ${n(x + 54)} ${n(y + 40)} l ${n(x + 58)} ${n(y + 32)} l S`);
      strokes++;
      style(0.2, 0.4);
      line(x + 48, y + 8, x + 62, y + 8);
      line(x + 62, y + 8, x + 62, y + 18);
      line(x + 62, y + 18, x + 48, y + 18);
      line(x + 48, y + 18, x + 48, y + 8);
      for (let s = 0; s < 4; s++) line(x + 50 + s * 3, y + 9, x + 50 + s * 3, y + 17);
      style(0.3, 0.3);
      for (const [sx, sy] of [[14, 26], [54, 26], [14, 52], [54, 52]]) circle(x + sx, y + sy, 1.6);
      style(0, 0.25);
      line(x + 4, y - 6, x + cellW - 4, y - 6);
      line(x + 4, y - 8, x + 4, y - 4);
      line(x + cellW - 4, y - 8, x + cellW - 4, y - 4);
      ops.push('0 g');
      text(x + 24, y - 5, 3, `${Math.floor(cellW / 12)}'-${cellW % 12}"`);
      text(x + 6, y + 22, 4, `OFFICE ${number}`);
      text(x + 44, y + 46, 3, `CD-${(c % 4) + 1} ${100 + 10 * (c % 5)} CFM`);
    }
  }
  // the column grid with its bubbles and names
  style(0.4, 0.5);
  for (let c = 0; c <= cols; c += 3) {
    line(left + c * cellW, bottom - 30, left + c * cellW, bottom + rows * cellH + 20);
    circle(left + c * cellW, bottom + rows * cellH + 30, 9);
    ops.push('0 g');
    text(left + c * cellW - 4, bottom + rows * cellH + 27, 8, String(c / 3 + 1));
  }
  style(0, 2);
  line(width - 130, 36, width - 130, height - 36);
  ops.push('0 g');
  text(width - 120, 120, 14, 'M-101 HVAC PLAN');
  text(width - 120, 96, 8, 'LEVEL 1 - SUPPLY AND RETURN');
  return { content: ops.join('\n'), strokes, texts };
}
