// Test PDFs for the end-to-end suites: pages given as content streams (text
// may use /F1, Helvetica) and an optional outline of [title, page index]
// pairs. The plain file is rewritten by MuPDF, so each fixture is MuPDF's own
// output.
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';

export function writePdf(file, { pages, outline = [] }) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const pagesObj = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const pageIds = pages.map(({ width, height, content }) => {
    const stream = add(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    return add(`<< /Type /Page /Parent ${pagesObj} 0 R /MediaBox [0 0 ${width} ${height}] ` +
      `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${stream} 0 R >>`);
  });
  let outlines = '';
  if (outline.length > 0) {
    const root = add(null);
    const items = outline.map(() => add(null));
    outline.forEach(([title, page], k) => {
      const links = [k > 0 ? `/Prev ${items[k - 1]} 0 R` : '', k < items.length - 1 ? `/Next ${items[k + 1]} 0 R` : ''];
      objects[items[k] - 1] = `<< /Title (${title}) /Parent ${root} 0 R ${links.join(' ')} /Dest [${pageIds[page]} 0 R /Fit] >>`;
    });
    objects[root - 1] = `<< /Type /Outlines /First ${items[0]} 0 R /Last ${items[items.length - 1]} 0 R /Count ${items.length} >>`;
    outlines = ` /Outlines ${root} 0 R`;
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pagesObj} 0 R${outlines} >>`;
  objects[pagesObj - 1] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pageIds.length} >>`;
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, k) => {
    const at = out.length;
    out += `${k + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const raw = file + '.raw';
  writeFileSync(raw, out, 'latin1');
  execFileSync('mutool', ['clean', '-gg', raw, file]);
  rmSync(raw);
  return file;
}
