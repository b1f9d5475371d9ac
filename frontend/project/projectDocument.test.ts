import { parseProjectFile, serializeProjectFile } from './projectDocument';
import type { Project, ProjectPdf } from './projectTypes';

const pdf = (over: Partial<ProjectPdf> = {}): ProjectPdf => ({
  id: 'doc-1',
  name: 'plan.pdf',
  pageCount: 2,
  url: 'brevantile://localhost/page/doc-1',
  fileSize: 0,
  path: '/home/u/plan.pdf',
  thumbnails: ['iVBOR'],
  ingestionStatus: 'completed',
  ...over,
});

const project = (over: Partial<Project> = {}): Project => ({
  id: 'proj-1',
  name: 'Job',
  pdfs: [pdf()],
  markups: {
    'doc-1:0': [{ id: 'm1', type: 'area', pageId: 'doc-1:0', paths: [[{ x: 1, y: 2 }]], properties: { value: 3 } }],
  },
  pageMetadata: { 'doc-1:1': { name: 'Roof', extra: 1 } },
  createdAt: '2024-05-01T10:00:00.000Z',
  updatedAt: '2024-05-02T10:00:00.000Z',
  jobInfo: { client: 'ACME' },
  futureKey: { kept: true },
  ...over,
});

const fileWith = (projectValue: unknown, version: unknown = '1.0') => JSON.stringify(version === null ? { project: projectValue } : { version, project: projectValue });

describe('serializeProjectFile', () => {
  it('writes the envelope indented by two spaces with documents in their file form and order', () => {
    const text = serializeProjectFile(project({ pdfs: [pdf({ deletedPageIndices: [1] })] }));
    expect(text.startsWith('{\n  "version": "1.0",\n  "project": {\n    "id": "proj-1"')).toBe(true);
    const written = JSON.parse(text);
    expect(Object.keys(written.project)).toEqual(Object.keys(project()));
    expect(Object.keys(written.project.pdfs[0])).toEqual(['id', 'name', 'pageCount', 'fileSize', 'path', 'url', 'deletedPageIndices']);
    expect(written.project.pdfs[0]).toMatchObject({ url: '/home/u/plan.pdf', deletedPageIndices: [1] });
    expect(written.project.futureKey).toEqual({ kept: true });
  });

  it.each([
    ['the path when there is one', pdf(), '/home/u/plan.pdf'],
    ['the url when the path is empty', pdf({ path: '', url: 'https://example.test/a.pdf' }), 'https://example.test/a.pdf'],
    ['nothing for a blob url without a path', pdf({ path: '', url: 'blob:abc' }), ''],
  ])('stores as url %s', (_name, document, expected) => {
    expect(JSON.parse(serializeProjectFile(project({ pdfs: [document] }))).project.pdfs[0].url).toBe(expected);
  });
});

describe('parseProjectFile', () => {
  it('round-trips a project except for the in-memory document members', () => {
    const original = project({ pdfs: [pdf({ deletedPageIndices: [0] })] });
    const reopened = parseProjectFile(serializeProjectFile(original));
    const { pdfs, ...rest } = reopened;
    const { pdfs: _ignored, ...originalRest } = original;
    expect(rest).toEqual(originalRest);
    expect(pdfs).toEqual([
      {
        id: 'doc-1',
        name: 'plan.pdf',
        pageCount: 2,
        url: 'brevantile://localhost/page/doc-1',
        fileSize: 0,
        path: '/home/u/plan.pdf',
        deletedPageIndices: [0],
      },
    ]);
  });

  it.each([
    ['a local url', { url: '/tmp/x.pdf', path: '/a.pdf', originalPath: '/b.pdf' }, '/tmp/x.pdf'],
    ['the path behind a web url', { url: 'http://host/x.pdf', path: '/a.pdf', originalPath: '/b.pdf' }, '/a.pdf'],
    ['originalPath when nothing else is set', { url: '', path: '', originalPath: '/b.pdf' }, '/b.pdf'],
    ['no path at all', { url: 'https://host/x.pdf' }, ''],
  ])('takes as path %s', (_name, element, expected) => {
    const parsed = parseProjectFile(fileWith({ id: 'p', pdfs: [{ id: 'd', name: 'n', pageCount: 1, fileSize: 0, ...element }] }));
    expect(parsed.pdfs[0].path).toBe(expected);
  });

  it('drops unknown members of documents and of the envelope', () => {
    const text = JSON.stringify({
      version: '1.0',
      embeddedPdfs: { d: 'JVBER' },
      project: { id: 'p', pdfs: [{ id: 'd', name: 'n', pageCount: 1, fileSize: 0, path: '/a.pdf', url: '/a.pdf', color: 'red' }] },
    });
    const parsed = parseProjectFile(text);
    expect(parsed.pdfs[0]).not.toHaveProperty('color');
    expect(parsed).not.toHaveProperty('embeddedPdfs');
  });

  it.each([
    ['2.0', '2.0'],
    [null, 'undefined'],
  ])('opens version %s after a warning', (version, shown) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const parsed = parseProjectFile(fileWith({ id: 'p', pdfs: [] }, version));
    expect(parsed.id).toBe('p');
    expect(warn).toHaveBeenCalledWith(`[ProjectFileUtils] File version ${shown} differs from current 1.0`);
    warn.mockRestore();
  });

  it.each([
    ['text that is not JSON', 'not json'],
    ['an envelope without a project', JSON.stringify({ version: '1.0' })],
    ['a project without a document list', fileWith({ id: 'p', pdfs: {} })],
  ])('refuses %s', (_name, text) => {
    expect(() => parseProjectFile(text)).toThrow();
  });

  it('gives ids that could name a file outside the store fresh UUIDs and moves their pages along', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bad = '../settings';
    const parsed = parseProjectFile(
      fileWith({
        id: '../../evil',
        pdfs: [
          { id: bad, name: 'n', pageCount: 1, fileSize: 0, path: '/a.pdf', url: '/a.pdf' },
          { id: 'good', name: 'g', pageCount: 1, fileSize: 0, path: '/g.pdf', url: '/g.pdf' },
        ],
        markups: {
          [`${bad}:0`]: [{ id: 'm', type: 'count', pageId: `${bad}:0`, paths: [], properties: {} }],
          'good:0': [{ id: 'n', type: 'count', pageId: 'good:0', paths: [], properties: {} }],
        },
        pageMetadata: { [`${bad}:0`]: { name: 'A1' } },
      }),
    );
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(parsed.id).toMatch(uuid);
    const fresh = parsed.pdfs[0].id;
    expect(fresh).toMatch(uuid);
    expect(parsed.pdfs[0].url).toBe(`brevantile://localhost/page/${fresh}`);
    expect(Object.keys(parsed.markups)).toEqual([`${fresh}:0`, 'good:0']);
    expect(parsed.markups[`${fresh}:0`][0].pageId).toBe(`${fresh}:0`);
    expect(parsed.pageMetadata).toEqual({ [`${fresh}:0`]: { name: 'A1' } });
    expect(parsed.pdfs[1].id).toBe('good');
    warn.mockRestore();
  });
});
