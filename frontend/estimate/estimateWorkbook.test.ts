import ExcelJS from 'exceljs';
import { deflateSync } from 'node:zlib';
import { describe, expect, it, vi } from 'vitest';
import { EMPTY_COMPANY } from './companyDefaults';
import { newJobState, type EstimateData, type EstimateItem } from './estimateData';
import { buildEstimateWorkbook, CURRENCY_FORMAT, logoSize } from './estimateWorkbook';

vi.mock('../platform/fs', () => ({ fs: {}, toBase64: (b: Uint8Array) => Buffer.from(b).toString('base64') }));

function crc32(bytes: Buffer): number {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A grey PNG of the given size. */
function png(width: number, height: number): Uint8Array {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8);
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0;
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const line = (description: string, group: string, total: number): EstimateItem => ({ description, quantity: 2, price: total / 2, total, group });

function estimate(over: Partial<EstimateData> = {}): EstimateData {
  return {
    company: { ...EMPTY_COMPANY, name: 'Acme', address: '1 Main', city: 'Town', state: 'NY', zip: '10001', phone: '555', taxPercent: 7.5 },
    job: {
      ...newJobState(new Date(2024, 2, 5)),
      estimateNumber: 'EST-42',
      clientCompany: 'Client Co',
      clientCity: 'Rye',
      clientState: 'NY',
      clientZip: '10580',
      description: '=cmd|calc',
    },
    items: [line('Slab', 'A', 100), line('Wall', 'A', 50), line('Door', 'B', -10), line('  ↳ Hinge', 'A', 5)],
    totals: { itemsSubtotal: 140, adjustments: 5, tax: 8.25, grandTotal: 153.25 },
    ...over,
  };
}

async function build(data: EstimateData, files: Record<string, Uint8Array> = {}) {
  const written: Record<string, Uint8Array> = {};
  const fileService = {
    readFile: async (path: string) => files[path] ?? Promise.reject(`no file ${path}`),
    writeFile: async (path: string, bytes: Uint8Array) => {
      written[path] = bytes;
    },
  };
  await buildEstimateWorkbook(data, '/out/e.xlsx', fileService);
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(written['/out/e.xlsx'].slice().buffer);
  return { workbook, sheet: workbook.getWorksheet('Estimate')! };
}

const text = (sheet: ExcelJS.Worksheet, address: string) => sheet.getCell(address).value;

describe('the estimate workbook', () => {
  it('writes the header block, with the title in B2 without a logo', async () => {
    const { workbook, sheet } = await build(estimate());
    expect(workbook.creator).toBe('Acme');
    expect(sheet.columns.map((c) => c.width)).toEqual([5, 45, 15, 15, 15, 5]);
    expect(text(sheet, 'B2')).toBe('ESTIMATE');
    expect(sheet.getCell('B2').font).toMatchObject({ size: 24, bold: true, color: { argb: 'FF333333' } });
    expect(sheet.getImages()).toHaveLength(0);
    expect(['D2', 'D3', 'D4', 'B6', 'B7', 'B9', 'D6', 'E6', 'D7', 'E7', 'B11'].map((a) => text(sheet, a))).toEqual([
      'Acme',
      '1 Main, Town, NY 10001',
      '555',
      'BILL TO:',
      'Client Co',
      'Rye, NY 10580',
      'Estimate #:',
      'EST-42',
      'Date:',
      '2024-03-05',
      'JOB DESCRIPTION:',
    ]);
    // Stored as text, so it stays as typed and never runs.
    expect(text(sheet, 'B12')).toBe('=cmd|calc');
    expect(sheet.getCell('B12').type).toBe(ExcelJS.ValueType.String);
    for (const [cell, master] of [
      ['C3', 'B2'],
      ['E2', 'D2'],
      ['E4', 'D4'],
      ['E13', 'B12'],
    ]) {
      expect(sheet.getCell(cell).master.address).toBe(master);
    }
  });

  it('starts a group row at each change of group, stripes every other line and formats money', async () => {
    const { sheet } = await build(estimate());
    const column = (c: string) => Array.from({ length: 12 }, (_, i) => text(sheet, `${c}${15 + i}`) ?? null);
    expect(column('B')).toEqual(['DESCRIPTION', 'A', 'Slab', 'Wall', 'B', 'Door', 'A', '  ↳ Hinge', null, null, null, null]);
    expect(column('D').slice(9)).toEqual(['SUBTOTAL:', 'TAX (7.5%):', 'TOTAL:']);
    expect(column('E').slice(9)).toEqual([145, 8.25, 153.25]);
    expect(sheet.getCell('E16').master.address).toBe('B16');
    expect(sheet.getCell('B16').fill).toMatchObject({ fgColor: { argb: 'FFEEEEEE' } });
    expect(['B17', 'B18', 'B20', 'B22'].map((a) => (sheet.getCell(a).fill as ExcelJS.FillPattern | undefined)?.fgColor?.argb)).toEqual([
      'FFF9F9F9',
      undefined,
      'FFF9F9F9',
      undefined,
    ]);
    expect(text(sheet, 'E20')).toBe(-10);
    expect(sheet.getCell('E20').numFmt).toBe(CURRENCY_FORMAT);
    expect(sheet.getCell('D17').numFmt).toBe(CURRENCY_FORMAT);
    expect(sheet.getCell('E17').border.bottom).toMatchObject({ style: 'thin', color: { argb: 'FFDDDDDD' } });
  });

  it('keeps text that begins like a formula as typed, stored as text with no formula anywhere', async () => {
    const company = { ...estimate().company, phone: '+1 555-0123' };
    const items = [line('-Door', 'A', 10), line('=SUM(A1)', 'A', 5), line('@here', 'A', 1)];
    const data = estimate({ company, items });
    const written: Record<string, Uint8Array> = {};
    await buildEstimateWorkbook(data, '/out/e.xlsx', { readFile: async () => new Uint8Array(), writeFile: async (p, b) => void (written[p] = b) });
    const workbook = new ExcelJS.Workbook();
    await workbook.xlsx.load(written['/out/e.xlsx'].slice().buffer);
    const sheet = workbook.getWorksheet('Estimate')!;
    expect(['D4', 'B17', 'B18', 'B19'].map((a) => [text(sheet, a), sheet.getCell(a).type])).toEqual([
      ['+1 555-0123', ExcelJS.ValueType.String],
      ['-Door', ExcelJS.ValueType.String],
      ['=SUM(A1)', ExcelJS.ValueType.String],
      ['@here', ExcelJS.ValueType.String],
    ]);
    const types = new Set<ExcelJS.ValueType>();
    sheet.eachRow((row) => row.eachCell((cell) => types.add(cell.type)));
    expect(types.has(ExcelJS.ValueType.Formula)).toBe(false);
  });

  it('writes a single total row without tax, and "Client Name" without a client', async () => {
    const job = { ...estimate().job, clientCompany: '' };
    const { sheet } = await build(estimate({ job, items: [line('Slab', '', 10)], totals: { itemsSubtotal: 10, adjustments: 0, tax: 0, grandTotal: 10 } }));
    expect(text(sheet, 'B7')).toBe('Client Name');
    expect(text(sheet, 'B16')).toBe('UNGROUPED');
    expect([text(sheet, 'D19'), text(sheet, 'E19'), text(sheet, 'D20')]).toEqual(['TOTAL:', 10, null]);
  });

  it.each([
    ['a 600 × 200 logo fits at 150 × 50', 600, 200, { width: 150, height: 50 }],
    ['a logo without a stored size fills the box', undefined, undefined, { width: 150, height: 55 }],
  ])('%s, anchored at B2, moving the title to B5', async (_label, logoWidth, logoHeight, size) => {
    const company = { ...estimate().company, logoPath: '/data/logo.png', logoWidth, logoHeight };
    const { workbook, sheet } = await build(estimate({ company }), { '/data/logo.png': png(600, 200) });
    const [image] = sheet.getImages();
    expect(image.range.tl).toMatchObject({ nativeCol: 1, nativeRow: 1 });
    expect((image.range as { ext?: unknown }).ext).toEqual(size);
    expect(workbook.getImage(Number(image.imageId)).extension).toBe('png');
    expect([text(sheet, 'B2'), text(sheet, 'B5')]).toEqual([null, 'ESTIMATE']);
  });

  it('goes on without the logo when its file cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const company = { ...estimate().company, logoPath: '/gone.png' };
    const { sheet } = await build(estimate({ company }));
    expect(sheet.getImages()).toHaveLength(0);
    expect(text(sheet, 'B2')).toBe('ESTIMATE');
    expect(console.error).toHaveBeenCalledWith('Failed to add company logo to Excel estimate:', 'no file /gone.png');
  });

  it('sizes logos by the smaller scale, rounding each side', () => {
    expect(logoSize(100, 100)).toEqual({ width: 55, height: 55 });
    expect(logoSize(333, 100)).toEqual({ width: 150, height: 45 });
    expect(logoSize(0, 10)).toEqual({ width: 150, height: 55 });
  });
});
