import { fakeCore } from '../../platform/coreTestKit';
import { markup, projectWith, pt, testStore } from '../../store/storeTestKit';
import { buildExportMarkups } from './exportMarkups';
import { exportMarkedUpPdf, suggestedExportName, type ExportChoices } from './exportRequest';
import { exportPageIndices, parsePageRange } from './pageRange';

beforeEach(() => vi.spyOn(console, 'log').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

describe('export page indices', () => {
  it.each([
    ['1-3, 5, 3', 10, [0, 1, 2, 4, 2]],
    ['8-12', 10, [7, 8, 9]],
    ['5-2', 10, []],
    ['abc', 10, []],
    ['', 10, []],
    ['2x, 0, 11, -1', 10, [1]],
    ['1-999999999', 3, [0, 1, 2]],
  ])('reads %j on %i pages', (text, pages, expected) => {
    expect(parsePageRange(text, pages)).toEqual(expected);
  });

  it('takes the current page alone, or every page of the document', () => {
    expect(exportPageIndices('current', '', 4, 10)).toEqual([4]);
    expect(exportPageIndices('all', '9', 0, 3)).toEqual([0, 1, 2]);
  });
});

const options = { includeAnnotations: true, overlayLegend: true, includeAreaLabels: true };
const context = { pixelsPerFoot: () => 54, measurementSystem: 'imperial' as const };
const square = (x: number, y: number, side: number) => [pt(x, y), pt(x + side, y), pt(x + side, y + side), pt(x, y + side)];

function takeoff() {
  return {
    'doc:0': [
      markup('room', { type: 'area', paths: [square(0, 0, 540), square(100, 100, 54)], properties: { value: 1, holeIndices: [1], name: 'Room' } }),
      markup('lonely', { type: 'area', paths: [square(1000, 0, 108)], properties: { value: 1 } }),
      markup('outlets', { type: 'count', paths: [[pt(5, 5), pt(9, 9)]], properties: { useCustomSize: true, symbolWidth: 2, symbolHeight: 1, name: 'Outlets' } }),
      markup('plain', { type: 'count', paths: [[pt(1, 1)]], properties: { symbolSize: 30, scaleWithZoom: false } }),
      markup('key', { type: 'legend', paths: [square(0, 0, 10)], properties: {} }),
      markup('wall', { type: 'linear', paths: [[pt(0, 0), pt(300, 0)]], properties: { value: 300, unit: 'ft', lineType: 'dashed', lineThickness: 2 } }),
    ],
    'other:0': [markup('elsewhere')],
  };
}

describe('export markups', () => {
  it('sends copies of the source document only, with legend rows, count sizes, area labels and the drawn line', () => {
    const markups = takeoff();
    const before = structuredClone(markups);
    const sent = buildExportMarkups(markups, 'doc', options, context);
    expect(markups).toEqual(before);
    expect(Object.keys(sent)).toEqual(['doc:0']);
    const byId = new Map(sent['doc:0'].map((m) => [m.id, m]));
    expect(byId.get('key')!.properties.items).toEqual([
      { name: 'Room', color: '#000000', quantity: expect.any(String) },
      { name: 'Unnamed', color: '#000000', quantity: expect.any(String) },
      { name: 'Outlets', color: '#000000', quantity: '2 Ct' },
      { name: 'Unnamed', color: '#000000', quantity: '1 Ct' },
      { name: 'Unnamed', color: '#000000', quantity: '5.56 ft' },
    ]);
    expect(byId.get('outlets')!.properties).toMatchObject({ exportWidth: 108, exportHeight: 54 });
    expect(byId.get('plain')!.properties.exportSize).toBe(30);
    // one label per shell: its area less its holes, beside the first point when a hole starts inside
    expect(byId.get('room')!.properties.exportLabels).toEqual([{ text: '99 sq ft', pos: { x: 15, y: 15 } }]);
    expect(byId.get('lonely')!.properties.exportLabels).toEqual([{ text: '4 sq ft', pos: { x: 1054, y: 54 } }]);
    // the canvas's width at the page's own size, and a dashed line as its dashes
    const wall = byId.get('wall')!;
    expect(wall.properties.thickness).toBe(9);
    expect(wall.paths.length).toBeGreaterThan(1);
    expect(wall.paths.every((p) => p.length === 2 && p[1].x - p[0].x <= 66 + 1e-9)).toBe(true);
  });

  it('draws nothing without annotations, drops legends without the overlay, and labels no area without labels', () => {
    expect(buildExportMarkups(takeoff(), 'doc', { ...options, includeAnnotations: false }, context)).toEqual({});
    const sent = buildExportMarkups(takeoff(), 'doc', { ...options, overlayLegend: false, includeAreaLabels: false }, context)['doc:0'];
    expect(sent.some((m) => m.type === 'legend')).toBe(false);
    expect(sent.find((m) => m.id === 'room')!.properties.exportLabels).toBeUndefined();
  });

  it('sends a dashed area as its unstroked fill and a dashed outline beside it', () => {
    const area = markup('a', { type: 'area', paths: [square(0, 0, 300)], properties: { value: 1, lineType: 'dotted', color: '#ff0000' } });
    const [fill, outline] = buildExportMarkups({ 'doc:0': [area] }, 'doc', options, context)['doc:0'];
    expect(fill).toMatchObject({ id: 'a', type: 'area', properties: { thickness: 0 } });
    expect(outline).toMatchObject({ id: 'a-outline', type: 'linear', properties: { color: '#ff0000', thickness: 9 } });
    expect(outline.paths.length).toBeGreaterThan(40);
  });
});

describe('an export request', () => {
  const choices: ExportChoices = { pages: 'custom', range: '1-2', ...options };

  function setup() {
    const { store } = testStore();
    store.setState({ currentProject: projectWith(takeoff(), { name: 'Tower/Job\0' }), currentPageId: 'doc:1' });
    const invoke = vi.fn(async () => undefined);
    return { store, invoke, deps: (path: string | null) => ({ state: store.getState, core: fakeCore(invoke), saveDialog: vi.fn(async () => path) }) };
  }

  it('proposes a cleaned file name and sends the pages and copies to the core', async () => {
    const { deps, invoke } = setup();
    const d = deps('/out/x.pdf');
    expect(await exportMarkedUpPdf(d, choices)).toBe(true);
    expect(d.saveDialog).toHaveBeenCalledWith({ defaultPath: 'TowerJob_Export.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(invoke).toHaveBeenCalledWith(
      'export_pdf',
      expect.objectContaining({ sourcePath: '/plan.pdf', outputPath: '/out/x.pdf', pageIndices: [0, 1], legend: null, includeAreaLabels: true }),
    );
    expect(suggestedExportName('a/b')).toBe('ab_Export.pdf');
  });

  it('ends silently when the dialog is cancelled, and refuses the source as output or a range of no pages', async () => {
    const { deps, invoke } = setup();
    expect(await exportMarkedUpPdf(deps(null), choices)).toBe(false);
    await expect(exportMarkedUpPdf(deps('/plan.pdf'), choices)).rejects.toThrow('The output file is the source PDF');
    await expect(exportMarkedUpPdf(deps('/out.pdf'), { ...choices, range: '7-9' })).rejects.toThrow('No pages to export');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('names a missing page or document', async () => {
    const { store, deps } = setup();
    store.setState({ currentPageId: 'gone:0' });
    await expect(exportMarkedUpPdf(deps('/o.pdf'), choices)).rejects.toThrow('Source PDF not found in project');
    store.setState({ currentPageId: null });
    await expect(exportMarkedUpPdf(deps('/o.pdf'), choices)).rejects.toThrow('No active page found');
  });
});
