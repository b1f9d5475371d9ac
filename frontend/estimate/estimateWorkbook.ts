// The estimate as an XLSX workbook meant for editing by hand: the header
// block, the lines in runs of groups, and the totals.
import type { Borders, Cell, Fill, Workbook, Worksheet } from 'exceljs';
import { fs, toBase64, type FileSystem } from '../platform/fs';
import type { EstimateData, EstimateItem } from './estimateData';
import { UNGROUPED } from './estimateRows';
import { sumCents } from '../model/numberFormat';

export const CURRENCY_FORMAT = '"$"#,##0.00;[Red]-"$"#,##0.00';
export const LOGO_BOX = { width: 150, height: 55 };
const TABLE_HEADER_ROW = 15;
const DARK = 'FF333333';
const GREY = 'FF666666';
const RULE = 'FFDDDDDD';
const COLUMN_WIDTHS = [5, 45, 15, 15, 15, 5];
const LINE_COLUMNS = ['B', 'C', 'D', 'E'];

type WorkbookFiles = Pick<FileSystem, 'readFile' | 'writeFile'>;

function solid(argb: string): Fill {
  return { type: 'pattern', pattern: 'solid', fgColor: { argb } };
}

/** The logo's size inside the box, aspect kept; the whole box without a known size. */
export function logoSize(width: number | undefined, height: number | undefined): { width: number; height: number } {
  if (!width || !height || width <= 0 || height <= 0) return { ...LOGO_BOX };
  const scale = Math.min(LOGO_BOX.width / width, LOGO_BOX.height / height);
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

function put(sheet: Worksheet, address: string, value: string | number, style: Partial<Cell> = {}): Cell {
  const cell = sheet.getCell(address);
  // Strings are stored as shared text, never as formulas, so they stay as typed.
  cell.value = value;
  Object.assign(cell, style);
  return cell;
}

async function addLogo(workbook: Workbook, sheet: Worksheet, estimate: EstimateData, files: WorkbookFiles): Promise<boolean> {
  const { logoPath, logoWidth, logoHeight } = estimate.company;
  if (!logoPath) return false;
  try {
    const bytes = await files.readFile(logoPath);
    const imageId = workbook.addImage({ base64: toBase64(bytes), extension: 'png' });
    sheet.addImage(imageId, { tl: { col: 1, row: 1 }, ext: logoSize(logoWidth, logoHeight), editAs: 'oneCell' });
    return true;
  } catch (error) {
    console.error('Failed to add company logo to Excel estimate:', error);
    return false;
  }
}

function writeHeader(sheet: Worksheet, estimate: EstimateData, hasLogo: boolean): void {
  const { company, job } = estimate;
  const right = { alignment: { horizontal: 'right' as const } };
  sheet.mergeCells('B2:C3');
  put(sheet, hasLogo ? 'B5' : 'B2', 'ESTIMATE', {
    font: { size: 24, bold: true, color: { argb: DARK } },
    alignment: { vertical: 'middle', horizontal: 'left' },
  });
  for (const row of [2, 3, 4]) sheet.mergeCells(`D${row}:E${row}`);
  put(sheet, 'D2', company.name, { font: { bold: true, size: 14 }, ...right });
  put(sheet, 'D3', `${company.address}, ${company.city}, ${company.state} ${company.zip}`, right);
  put(sheet, 'D4', company.phone, right);

  const caption = { font: { bold: true, color: { argb: GREY } } };
  put(sheet, 'B6', 'BILL TO:', caption);
  put(sheet, 'B7', job.clientName || job.clientCompany || 'Client Name', { font: { bold: true } });
  put(sheet, 'B8', job.clientAddress);
  put(sheet, 'B9', `${job.clientCity}, ${job.clientState} ${job.clientZip}`);
  put(sheet, 'D6', 'Estimate #:', { font: { bold: true } });
  put(sheet, 'E6', job.estimateNumber, right);
  put(sheet, 'D7', 'Date:', { font: { bold: true } });
  put(sheet, 'E7', job.date, right);

  put(sheet, 'B11', 'JOB DESCRIPTION:', caption);
  sheet.mergeCells('B12:E13');
  put(sheet, 'B12', job.description, { alignment: { vertical: 'top', wrapText: true } });
}

function writeTableHeader(sheet: Worksheet): void {
  const thin = { style: 'thin' as const };
  ['DESCRIPTION', 'QTY', 'UNIT PRICE', 'TOTAL'].forEach((title, i) => {
    put(sheet, `${LINE_COLUMNS[i]}${TABLE_HEADER_ROW}`, title, {
      font: { bold: true, color: { argb: 'FFFFFFFF' } },
      fill: solid(DARK),
      alignment: { horizontal: i === 0 ? 'left' : 'right' },
      border: { top: thin, left: thin, bottom: thin, right: thin },
    });
  });
}

function writeGroupRow(sheet: Worksheet, row: number, group: string): void {
  sheet.mergeCells(`B${row}:E${row}`);
  put(sheet, `B${row}`, group.toUpperCase(), {
    font: { bold: true, size: 10, color: { argb: GREY } },
    fill: solid('FFEEEEEE'),
    alignment: { horizontal: 'left' },
    border: { bottom: { style: 'thin', color: { argb: RULE } } },
  });
}

function writeLineRow(sheet: Worksheet, row: number, line: EstimateItem, position: number): void {
  const rule = { style: 'thin' as const, color: { argb: RULE } };
  const border: Partial<Borders> = { left: rule, right: rule, bottom: rule };
  const total = line.total ?? line.quantity * line.price;
  const money = { numFmt: CURRENCY_FORMAT, alignment: { horizontal: 'right' as const } };
  const cells = [
    put(sheet, `B${row}`, line.description, { alignment: { horizontal: 'left' } }),
    put(sheet, `C${row}`, line.quantity, { alignment: { horizontal: 'right' } }),
    put(sheet, `D${row}`, line.price, money),
    put(sheet, `E${row}`, total, money),
  ];
  for (const cell of cells) {
    cell.border = border;
    if (position % 2 === 0) cell.fill = solid('FFF9F9F9');
  }
}

/** Writes the lines from the row under the table header; answers the first row after them. */
function writeLines(sheet: Worksheet, items: readonly EstimateItem[]): number {
  let row = TABLE_HEADER_ROW + 1;
  let previousGroup: string | null = null;
  items.forEach((line, position) => {
    const group = line.group || UNGROUPED;
    if (group !== previousGroup) writeGroupRow(sheet, row++, group);
    previousGroup = group;
    writeLineRow(sheet, row++, line, position);
  });
  return row;
}

function writeTotals(sheet: Worksheet, firstRow: number, estimate: EstimateData): void {
  const { totals, company } = estimate;
  const rows: [string, number][] =
    totals.tax > 0
      ? [
          ['SUBTOTAL:', sumCents([totals.itemsSubtotal, totals.adjustments])],
          [`TAX (${String(company.taxPercent ?? 0)}%):`, totals.tax],
          ['TOTAL:', totals.grandTotal],
        ]
      : [['TOTAL:', totals.grandTotal]];
  rows.forEach(([caption, amount], i) => {
    const row = firstRow + i;
    put(sheet, `D${row}`, caption, { font: { bold: true }, alignment: { horizontal: 'right' } });
    put(sheet, `E${row}`, amount, { font: { bold: true }, numFmt: CURRENCY_FORMAT, alignment: { horizontal: 'right' } });
  });
}

const importWorkbookLibrary = () => import('exceljs');
let workbookLibrary: ReturnType<typeof importWorkbookLibrary> | undefined;

/** The workbook library, loaded once; started early so no export waits for it. */
export function loadWorkbookLibrary(): ReturnType<typeof importWorkbookLibrary> {
  workbookLibrary ??= importWorkbookLibrary();
  return workbookLibrary;
}

export async function buildEstimateWorkbook(estimate: EstimateData, path: string, files: WorkbookFiles = fs): Promise<void> {
  const { default: ExcelJS } = await loadWorkbookLibrary();
  const workbook = new ExcelJS.Workbook();
  workbook.creator = estimate.company.name || 'Brevantile';
  workbook.created = new Date();
  const sheet = workbook.addWorksheet('Estimate');
  sheet.columns = COLUMN_WIDTHS.map((width) => ({ width }));
  const hasLogo = await addLogo(workbook, sheet, estimate, files);
  writeHeader(sheet, estimate, hasLogo);
  writeTableHeader(sheet);
  const afterLines = writeLines(sheet, estimate.items);
  // One empty row between the lines and the totals.
  writeTotals(sheet, afterLines + 1, estimate);
  const bytes = await workbook.xlsx.writeBuffer();
  await files.writeFile(path, new Uint8Array(bytes as ArrayBuffer));
}
