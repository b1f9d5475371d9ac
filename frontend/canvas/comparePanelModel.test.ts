import { projectWith } from '../store/storeTestKit';
import { compareTargets, offsetReadout } from './comparePanelModel';

describe('compare panel', () => {
  it('offers every listed page of every document but the current one, named as the page list names them', () => {
    const project = projectWith(
      {},
      {
        pdfs: [
          { id: 'a', name: 'arch.pdf', pageCount: 3, url: '', fileSize: 0, path: '/a.pdf', deletedPageIndices: [2] },
          { id: 'b', name: 'rev.pdf', pageCount: 2, url: '', fileSize: 0, path: '/b.pdf' },
        ],
        pageMetadata: { 'b:1': { name: 'Level 2' } },
      },
    );
    expect(compareTargets(project, 'a:0')).toEqual([
      { pageId: 'a:1', label: 'arch.pdf - Page 2' },
      { pageId: 'b:0', label: 'rev.pdf - Page 1' },
      { pageId: 'b:1', label: 'rev.pdf - Level 2' },
    ]);
    expect(compareTargets(projectWith({}, { pdfs: [{ id: 'a', name: 'one.pdf', pageCount: 1, url: '', fileSize: 0, path: '' }] }), 'a:0')).toEqual([]);
  });

  it('reads the offset to whole units', () => {
    expect(offsetReadout({ tx: 12.5, ty: -3.4 })).toBe('x 13 · y -3');
  });
});
