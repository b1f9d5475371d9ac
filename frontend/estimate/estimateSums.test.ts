// Generated estimates, priced as the view prices them, printed as the client
// receives them: in the PDF report (its text as MuPDF extracts it), the
// workbook read back and the CSV, every printed sum is the sum of the printed
// figures it sums, to the cent.
import ExcelJS from 'exceljs';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it, vi } from 'vitest';
import { EMPTY_COMPANY } from './companyDefaults';
import { estimateRowsToCsv } from './estimateCsv';
import { assembleEstimate, newJobState, summedTotals, type EstimateData } from './estimateData';
import { computeEstimateRows, estimateTaxPercent, type EstimateRow } from './estimateRows';
import { item, projectOf, scaleMap } from './estimateTestKit';
import { buildEstimateWorkbook } from './estimateWorkbook';

vi.mock('../platform/fs', () => ({ fs: {}, toBase64: (b: Uint8Array) => Buffer.from(b).toString('base64') }));

const HARNESS = process.env.BREVANTILE_INVOKE ?? resolve(__dirname, '../../build/bin/brevantile-invoke');
const folder = mkdtempSync(join(tmpdir(), 'estimate-sums-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** A small seeded generator, so a failing estimate can be made again. */
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const decimal = (max: number, digits: number) => Math.round(next() * max * 10 ** digits) / 10 ** digits;
  const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)];
  return { next, decimal, pick };
}

interface Generated {
  rows: EstimateRow[];
  taxPercent: number;
  data: EstimateData;
}

function generatedEstimate(seed: number, count: number): Generated {
  const g = generator(seed);
  const markups = Array.from({ length: count }, (_, i) => {
    const subItems = Array.from({ length: g.pick([0, 0, 1, 2, 3]) }, (_, k) => ({
      name: `Part ${k + 1}`,
      quantityFormula: g.pick(['qty * 0.37', 'roundup(qty / 7.3)', 'qty / 3', '2.5']),
      unit: g.pick(['ea', 'gal', 'lb']),
      unitPrice: g.decimal(90, 3),
    }));
    const properties = {
      name: `Item ${i + 1}`,
      group: g.pick(['Concrete', 'Framing', 'Finishes', '']),
      unitCost: g.decimal(400, 3),
      wastePercent: g.pick([0, g.decimal(25, 2)]),
      markupPercent: g.pick([0, g.decimal(30, 2)]),
      subItems,
    };
    return g.next() < 0.4
      ? item(`m${i}`, 'count', 'p', { ...properties, count: 1 + Math.floor(g.next() * 40) })
      : item(`m${i}`, 'linear', 'p', { ...properties, value: g.decimal(900, 3), unit: 'ft' });
  });
  const includeTax = g.next() < 0.7;
  const includeSubItems = g.next() < 0.5;
  const company = { ...EMPTY_COMPANY, name: 'Acme Builders', taxPercent: g.pick([7.25, 8.875, 10, g.decimal(13, 3)]) };
  const project = projectOf(markups, { includeTax });
  const rows = computeEstimateRows(project, scaleMap({}), company, 'imperial');
  const job = { ...newJobState(new Date(2024, 2, 5)), estimateNumber: `EST-${seed}`, includeTax, includeSubItems };
  return { rows, taxPercent: estimateTaxPercent(project, company), data: assembleEstimate(rows, company, job) };
}

/** Whole cents of a printed amount: "$1,234.56", "$−3.10". */
function printedCents(text: string): number {
  const match = /^\$(−|-)?([\d,]+)\.(\d\d)$/.exec(text);
  if (!match) throw new Error(`not a printed amount: ${text}`);
  const value = Number(match[2].replaceAll(',', '')) * 100 + Number(match[3]);
  return match[1] ? -value : value;
}

const cents = (value: number) => Math.round(value * 100);
const total = (list: readonly number[]) => list.reduce((a, b) => a + b, 0);

/** The groups of the lines in the order the report lists them ("Items" for none). */
function reportGroups(data: EstimateData): number[] {
  const sizes = new Map<string, number>();
  for (const line of data.items) sizes.set(line.group || 'Items', (sizes.get(line.group || 'Items') ?? 0) + 1);
  return [...sizes.values()];
}

function reportPdfs(estimates: readonly Generated[]): string[] {
  if (!existsSync(HARNESS)) throw new Error(`the command harness is not built (${HARNESS}); run make build`);
  const paths = estimates.map((_, i) => join(folder, `report-${i}.pdf`));
  const requests = estimates.map((e, i) => JSON.stringify({ cmd: 'generate_typst_estimate', args: { data: e.data, savePath: paths[i] } }));
  const answers = execFileSync(HARNESS, [], { input: requests.join('\n') + '\n', env: { ...process.env, XDG_DATA_HOME: folder }, encoding: 'utf8' });
  const failures = answers.split('\n').filter((line) => line.startsWith('{"error"'));
  expect(failures).toEqual([]);
  return paths.map((path) =>
    readingOrder(execFileSync('mutool', ['draw', '-q', '-F', 'stext', '-o', '-', path], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })),
  );
}

const XML_ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&apos;': "'" };

/** The structured text's lines as a reader meets them: page by page, top to bottom, a row left to right. */
function readingOrder(stext: string): string {
  const out: string[] = [];
  for (const page of stext.split('<page ').slice(1)) {
    const lines = [...page.matchAll(/<line bbox="([^"]+)"[^>]*>([\s\S]*?)<\/line>/g)].map((m) => {
      const chars = [...m[2].matchAll(/<char [^>]*?y="([^"]+)"[^>]*?c="([^"]*)"/g)];
      const text = chars.map((c) => c[2].replace(/&\w+;/g, (e) => XML_ENTITIES[e] ?? e)).join('');
      return { x: Number(m[1].split(' ')[0]), y: chars.length ? Number(chars[0][1]) : 0, text };
    });
    lines.sort((a, b) => a.y - b.y);
    // Cells of one row sit on baselines a point or two apart.
    for (let start = 0; start < lines.length;) {
      let end = start + 1;
      while (end < lines.length && lines[end].y - lines[start].y < 2.5) end++;
      out.push(
        ...lines
          .slice(start, end)
          .sort((a, b) => a.x - b.x)
          .map((l) => l.text),
      );
      start = end;
    }
  }
  return out.join('\n');
}

function checkPdf(text: string, estimate: Generated): void {
  const amounts = (text.match(/\$(−|-)?[\d,]+\.\d\d/g) ?? []).map(printedCents);
  // Per group: its sum, then a price and a total for each of its lines; then the totals.
  let at = 0;
  const lineTotals: number[] = [];
  for (const size of reportGroups(estimate.data)) {
    const groupSum = amounts[at++];
    const totals = Array.from({ length: size }, (_, k) => amounts[at + 2 * k + 1]);
    at += 2 * size;
    expect(total(totals)).toBe(groupSum);
    lineTotals.push(...totals);
  }
  const sums = amounts.slice(at);
  const taxed = estimate.data.totals.tax > 0.005;
  expect(sums).toHaveLength(taxed ? 3 : 1);
  const printedTotal = sums.at(-1)!;
  if (taxed) {
    const [subtotal, tax] = sums;
    expect(subtotal).toBe(total(lineTotals));
    expect(subtotal + tax).toBe(printedTotal);
  } else {
    expect(printedTotal).toBe(total(lineTotals));
  }
  expect(printedTotal).toBe(
    cents(
      summedTotals(
        estimate.rows.map((r) => r.grandTotal),
        estimate.taxPercent,
      ).total,
    ),
  );
}

async function checkWorkbook(estimate: Generated): Promise<void> {
  let bytes: Uint8Array = new Uint8Array();
  await buildEstimateWorkbook(estimate.data, '/out/e.xlsx', { readFile: async () => bytes, writeFile: async (_p, b) => void (bytes = b) });
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes.slice().buffer);
  const sheet = workbook.getWorksheet('Estimate')!;
  const lineTotals: number[] = [];
  const sums = new Map<string, number>();
  sheet.eachRow((row, number) => {
    if (number <= 15) return;
    const [quantity, caption, amount] = [row.getCell('C').value, row.getCell('D').value, row.getCell('E').value];
    // The sheet shows amounts in cents; a printed figure is the stored one rounded.
    if (typeof quantity === 'number' && typeof amount === 'number') lineTotals.push(cents(amount));
    else if (typeof caption === 'string' && typeof amount === 'number') sums.set(caption.replace(/ \(.*\)/, ''), cents(amount));
  });
  expect(lineTotals).toHaveLength(estimate.data.items.length);
  const printedTotal = sums.get('TOTAL:')!;
  if (sums.has('TAX:')) {
    expect(sums.get('SUBTOTAL:')).toBe(total(lineTotals));
    expect(sums.get('SUBTOTAL:')! + sums.get('TAX:')!).toBe(printedTotal);
  } else {
    expect(printedTotal).toBe(total(lineTotals));
  }
  expect(printedTotal).toBe(cents(estimate.data.totals.grandTotal));
}

function checkCsv(estimate: Generated): void {
  const csv = estimateRowsToCsv(estimate.rows, ['name', 'grandTotal']);
  const totals = csv
    .split('\n')
    .slice(1)
    .map((line) => cents(Number(line.split(',').at(-1))));
  expect(totals).toHaveLength(estimate.rows.length + total(estimate.rows.map((r) => r.subItems.length)));
  const preTax = summedTotals(
    estimate.rows.map((r) => r.grandTotal),
    0,
  ).total;
  expect(total(totals)).toBe(cents(preTax));
}

describe('every document of a generated estimate adds up to the cent', () => {
  const seeds = Array.from({ length: 14 }, (_, i) => 1009 * (i + 1));
  // Short ones, and long ones whose table runs over several pages.
  const estimates = seeds.map((seed, i) => generatedEstimate(seed, i % 3 === 2 ? 45 : 3 + (i % 9)));

  it('in the PDF report', () => {
    const texts = reportPdfs(estimates);
    texts.forEach((text, i) => {
      try {
        checkPdf(text, estimates[i]);
      } catch (error) {
        throw new Error(`estimate of seed ${seeds[i]}: ${String(error)}`);
      }
    });
  }, 120_000);

  // fourteen workbooks written and read back: seconds on a loaded machine
  it('in the workbook read back', async () => {
    for (const estimate of estimates) await checkWorkbook(estimate);
  }, 60_000);

  it('in the CSV, whose totals sum to the estimate total', () => {
    for (const estimate of estimates) checkCsv(estimate);
  });
});
