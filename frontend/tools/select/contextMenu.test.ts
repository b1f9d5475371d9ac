import { fakeCore } from '../../platform/coreTestKit';
import type { Send } from '../../platform/coreCommands';
import type { Markup } from '../../model/markup';
import { markup, projectWith, pt, rect, testStore } from '../../store/storeTestKit';
import { CanvasMenu } from './contextMenu';

const invokeMock = vi.fn<Send>(async () => []);
const core = fakeCore(invokeMock);

const linear = () => markup('line', { type: 'linear', paths: [[pt(0, 0), pt(100, 0)]] });
const square = () => markup('area', { type: 'area', paths: [rect(200, 0, 100, 100)], properties: { holeIndices: [], value: 10000 } });

function setup(markups: Markup[]) {
  const { store } = testStore({ core });
  store.setState({ currentProject: projectWith({ 'doc:0': markups }), currentPageId: 'doc:0' });
  const menu = new CanvasMenu(store, core);
  const labelsAt = async (x: number, y: number) => {
    await menu.open(pt(x, y), 1, { x: 10, y: 20 });
    return menu.current?.items.map((i) => i.label) ?? null;
  };
  return { store, menu, labelsAt, page: () => store.getState().currentProject!.markups['doc:0'] };
}

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue([]);
});

describe('the canvas context menu', () => {
  it('offers what lies under the click', async () => {
    const { labelsAt } = setup([linear(), square()]);
    expect(await labelsAt(50, 3)).toEqual(['Add Point']);
    expect(await labelsAt(250, 50)).toEqual(['Cut Out Area']);
    expect(await labelsAt(300, 50)).toEqual(['Add Point', 'Cut Out Area']);
    expect(await labelsAt(50, 40)).toBeNull();
    expect(invokeMock).toHaveBeenCalledWith('get_markup_candidates', { pageId: 'doc:0', x: 50, y: 40, radius: 10 });
  });

  it('adds a point on the closing edge after the last vertex, re-measured, and closes', async () => {
    const { menu, page } = setup([square()]);
    await menu.open(pt(202, 50), 1, { x: 0, y: 0 });
    menu.current!.items[0].run();
    expect(page()[0].paths[0]).toEqual([...rect(200, 0, 100, 100), pt(200, 50)]);
    expect(page()[0].properties.value).toBe(10000);
    await menu.open(pt(150, 50), 1, { x: 0, y: 0 });
    expect(menu.current).toBeNull();
  });

  it('starts a cut-out of the area, and scans every markup when the index fails', async () => {
    const { store, menu } = setup([square()]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    invokeMock.mockRejectedValueOnce('no index');
    await menu.open(pt(250, 50), 1, { x: 0, y: 0 });
    expect(warn).toHaveBeenCalledWith('[ContextMenu] R-Tree candidate query failed, falling back to full scan:', 'no index');
    menu.current!.items[0].run();
    expect(store.getState()).toMatchObject({ isCuttingOut: true, cutoutParentId: 'area', activeTool: 'area' });
    warn.mockRestore();
  });

  it('leaves out the markups the index does not name for an edge', async () => {
    const { labelsAt } = setup([linear(), square()]);
    invokeMock.mockResolvedValueOnce(['area']);
    expect(await labelsAt(50, 3)).toBeNull();
  });
});
