import { beforeEach, describe, expect, it, vi } from 'vitest';
import { saveDialog } from '../platform/platform';
import { fs } from '../platform/fs';
import { estimateRowsToCsv, exportEstimatesCsv } from './estimateCsv';
import { currentNotices } from '../platform/notices';
import { computeEstimateRows } from './estimateRows';
import { item, projectOf, scaleMap } from './estimateTestKit';

vi.mock('../platform/platform', () => ({ saveDialog: vi.fn() }));
vi.mock('../platform/fs', () => ({ fs: { writeFile: vi.fn() } }));

const ALL = ['group', 'name', 'type', 'quantityDisplay', 'unitPrice', 'wastePercent', 'markupPercent', 'grandTotal'];
const rowsOf = (...markups: ReturnType<typeof item>[]) => computeEstimateRows(projectOf(markups), scaleMap({}), undefined, 'imperial');
const nameCell = (name: string) => estimateRowsToCsv(rowsOf(item('m', 'count', 'a', { count: 1, name })), ['name']).slice('Name\n'.length);

beforeEach(() => vi.clearAllMocks());

describe('estimate CSV', () => {
  it('writes headers, item rows with their own totals and then their sub-item lines, in cents', () => {
    const rows = rowsOf(
      item('a', 'count', 'p', {
        count: 3,
        name: 'Doors',
        group: 'Openings',
        unitCost: 2.456,
        wastePercent: 10,
        subItems: [{ name: 'Hinge', quantityFormula: 'qty * 2', unit: 'ea', unitPrice: 1.5 }],
      }),
      item('b', 'linear', 'p', { value: 2.456, unit: 'ft', name: 'Trim' }),
    );
    expect(estimateRowsToCsv(rows, ALL)).toBe(
      [
        'Group,Name,Type,Quantity,Unit,Unit Price,Waste %,Markup %,Total',
        'Openings,Doors,count,3,ea,2.46,10,0,8.11',
        'Openings,  ↳ Hinge,Sub-item,6,ea,1.5,,,9',
        'Ungrouped,Trim,linear,2.46,ft,0,0,0,0',
      ].join('\n'),
    );
  });

  it('writes the visible columns only; Quantity and Unit go together', () => {
    const rows = rowsOf(item('a', 'count', 'p', { count: 3, name: 'Doors' }));
    expect(estimateRowsToCsv(rows, ['group', 'name', 'grandTotal'])).toBe('Group,Name,Total\nUngrouped,Doors,0');
    expect(estimateRowsToCsv(rows, ['quantityDisplay', 'group'])).toBe('Group,Quantity,Unit\nUngrouped,3,ea');
  });

  it.each([
    ['plain', 'Wall', 'Wall'],
    ['comma', 'A, B', '"A, B"'],
    ['semicolon', 'A;B', '"A;B"'],
    ['double quote', 'Say "hi"', '"Say ""hi"""'],
    ['line feed', 'A\nB', '"A\nB"'],
    ['equals', '=1+1', "'=1+1"],
    ['plus', '+1', "'+1"],
    ['minus', '-1', "'-1"],
    ['phone number', '+1 555-0123', "'+1 555-0123"],
    ['leading dash', '-Door', "'-Door"],
    ['at', '@SUM(A1)', "'@SUM(A1)"],
    ['tab', '\tx', "'\tx"],
    ['carriage return, quoted', '\rx', `"'\rx"`],
    ['carriage return inside, quoted', 'a\rb', '"a\rb"'],
    ['formula with a comma', '=HYPERLINK("x",1)', `"'=HYPERLINK(""x"",1)"`],
  ])('a name with %s', (_label, name, cell) => {
    expect(nameCell(name)).toBe(cell);
  });

  it('prefixes the byte-order mark and writes to the chosen path; cancelling writes nothing', async () => {
    const rows = rowsOf(item('a', 'count', 'p', { count: 1, name: 'Door' }));
    vi.mocked(saveDialog).mockResolvedValueOnce('/out/job.csv').mockResolvedValueOnce(null);
    await exportEstimatesCsv(rows, ['name'], 'Job_Estimates.csv');
    expect(saveDialog).toHaveBeenCalledWith({ defaultPath: 'Job_Estimates.csv', filters: [{ name: 'CSV File', extensions: ['csv'] }] });
    expect(fs.writeFile).toHaveBeenCalledWith('/out/job.csv', new TextEncoder().encode('\uFEFFName\nDoor'));
    await exportEstimatesCsv(rows, ['name']);
    expect(fs.writeFile).toHaveBeenCalledTimes(1);
  });

  it('says when the file cannot be written, with the file and the cause, instead of offering a download', async () => {
    const rows = rowsOf(item('a', 'count', 'p', { count: 1, name: 'Door' }));
    vi.mocked(saveDialog).mockResolvedValueOnce('/full/job.csv');
    vi.mocked(fs.writeFile).mockRejectedValueOnce('failed to write /full/job.csv: No space left on device');
    const download = vi.spyOn(URL, 'createObjectURL');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await exportEstimatesCsv(rows, ['name']);
    expect(download).not.toHaveBeenCalled();
    expect(currentNotices()).toContainEqual(
      expect.objectContaining({ kind: 'error', title: 'Failed to export CSV', description: 'failed to write /full/job.csv: No space left on device' }),
    );
  });

  it('exports nothing from an empty project and says so', async () => {
    const alert = vi.fn();
    vi.stubGlobal('window', { alert });
    await exportEstimatesCsv([], ALL);
    expect(alert).toHaveBeenCalledWith('No estimates to export.');
    expect(saveDialog).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
