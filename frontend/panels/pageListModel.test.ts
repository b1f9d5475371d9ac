import { markup, projectWith } from '../store/storeTestKit';
import { isViewerAddress, viewerParams } from '../app/viewer/viewerParams';
import { documentHasTakeoffs, listedPageIndices, pageName, renameText, viewerAddress } from './pageListModel';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

describe('page list', () => {
  const project = projectWith(
    { 'doc:1': [markup('m', { pageId: 'doc:1' })] },
    {
      pdfs: [{ id: 'doc', name: 'a.pdf', pageCount: 3, url: '', fileSize: 0, path: '/a.pdf', deletedPageIndices: [1] }],
      pageMetadata: { 'doc:2': { name: 'Roof' } },
    },
  );

  it('lists the pages that are not hidden, named by metadata or by number', () => {
    const pdf = project.pdfs[0];
    expect(listedPageIndices(pdf).map((i) => pageName(project, `doc:${i}`, i))).toEqual(['Page 1', 'Roof']);
  });

  it('still marks the document when only a hidden page has takeoffs', () => {
    expect(documentHasTakeoffs(project, 'doc')).toBe(true);
    expect(documentHasTakeoffs(project, 'do')).toBe(false);
  });

  it('gives a document without pages its first row', () => {
    expect(listedPageIndices({ ...project.pdfs[0], pageCount: 0, deletedPageIndices: [] })).toEqual([0]);
  });

  it.each([
    ['   ', null],
    ['', null],
    ['  A1  ', 'A1'],
  ])('renaming to %j stores %j', (text, stored) => {
    expect(renameText(text)).toBe(stored);
  });

  it('addresses the viewer window with the project and page, encoded, and reads them back', () => {
    expect(viewerAddress('brevantile-app://localhost', 'p1', 'doc:2')).toBe('brevantile-app://localhost/?mode=viewer&projectId=p1&pageId=doc%3A2');
    const odd = viewerAddress('brevantile-app://localhost', 'a&pageId=x#y', 'd 1:0');
    expect(viewerParams(new URL(odd).search)).toEqual({ projectId: 'a&pageId=x#y', pageId: 'd 1:0' });
    expect(isViewerAddress(new URL(odd).search)).toBe(true);
    expect(viewerParams('?mode=viewer&projectId=p1')).toEqual({ projectId: 'p1', pageId: null });
  });
});
