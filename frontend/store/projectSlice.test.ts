import { fakeCore } from '../platform/coreTestKit';
import type { Send } from '../platform/coreCommands';
import type { Project } from '../project/projectTypes';
import { markup, projectWith, pt, testStore } from './storeTestKit';

const invokeMock = vi.fn<Send>(async () => true);
const core = fakeCore(invokeMock);

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(true);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('commit step', () => {
  it('stamps updatedAt, queues a local save and records only with an action type', () => {
    const { store, services } = testStore({ core });
    const before = projectWith({});
    store.setState({ currentProject: before, currentPageId: 'doc:1' });
    store.getState().renamePage('doc:1', 'Roof');
    const after = store.getState().currentProject!;
    expect(after.pageMetadata).toEqual({ 'doc:1': { name: 'Roof' } });
    expect(after.updatedAt > before.updatedAt).toBe(true);
    expect(services.persistence.queueSave).toHaveBeenLastCalledWith(after);
    expect(services.history.past).toEqual([]);
    store.getState().addMarkup(markup('m', { pageId: 'doc:1' }));
    expect(services.history.past.map((e) => e.actionType)).toEqual(['addMarkup']);
  });

  it('changes nothing without a current project', () => {
    const { store, services } = testStore({ core });
    store.getState().addMarkup(markup('m'));
    store.getState().setJobInfo({ client: 'x' });
    expect(store.getState().currentProject).toBeNull();
    expect(services.persistence.queueSave).not.toHaveBeenCalled();
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe('undo and redo', () => {
  it('reverts only what a markup action changed, not renames made after it', async () => {
    const { store } = testStore({ core });
    store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
    const s = store.getState;
    s().addMarkup(markup('m'));
    s().renamePdf('doc', 'Site plan.pdf');
    s().renamePage('doc:0', 'Ground floor');
    await s().undo();
    const project = s().currentProject!;
    expect(project.markups['doc:0']).toBeUndefined();
    expect(project.pdfs[0].name).toBe('Site plan.pdf');
    expect(project.pageMetadata['doc:0']).toEqual({ name: 'Ground floor' });
    await s().redo();
    expect(s().currentProject!.markups['doc:0'].map((m) => m.id)).toEqual(['m']);
  });

  it('has nothing to undo in a newly created project', async () => {
    const { store, services } = testStore({ core });
    store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
    store.getState().addMarkup(markup('m'));
    store.getState().createProject('  Fresh job ', []);
    const created = store.getState().currentProject!;
    expect(created.name).toBe('Fresh job');
    expect(store.getState().currentPageId).toBeNull();
    await store.getState().undo();
    expect(store.getState().currentProject).toBe(created);
    expect(services.persistence.queueSave).toHaveBeenLastCalledWith(created);
    expect(store.getState().projects[0]).toEqual({
      id: created.id,
      name: 'Fresh job',
      updatedAt: created.updatedAt,
      createdAt: created.createdAt,
    });
  });

  it('keeps the restored project and tells the user when the core reload fails', async () => {
    const { store, services } = testStore({ core });
    store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
    store.getState().addMarkup(markup('m'));
    invokeMock.mockRejectedValue('Failed to acquire state lock');
    await store.getState().undo();
    expect(store.getState().currentProject!.markups).toEqual({});
    expect(console.error).toHaveBeenCalledWith('[History] R-Tree resync failed on undo; spatial queries may be stale', 'Failed to acquire state lock');
    expect(services.notify.error).toHaveBeenCalledWith('Undo synced UI but spatial index failed — try saving and reopening.');
  });
});

describe('loadProject', () => {
  const stored = (): Project =>
    projectWith(
      {
        'doc:0': [{ id: 'c', type: 'count', pageId: 'doc:0', paths: [[pt(0, 0)], [pt(1, 1)]], properties: { count: 1 } }],
      },
      {
        pdfs: [
          { id: 'doc', name: 'a.pdf', pageCount: 2, url: '', fileSize: 0, path: '/a.pdf', ingestionStatus: 'processing' },
          { id: 'gone', name: 'b.pdf', pageCount: 1, url: '', fileSize: 0, path: '' },
        ],
      },
    );

  it('migrates, hands markups and documents to the core, and marks interrupted ingestion failed', async () => {
    const { store, services } = testStore({ core });
    vi.mocked(services.persistence.loadProject).mockResolvedValue(stored());
    store.setState({ currentProject: projectWith({}), currentPageId: 'doc:0' });
    store.getState().addMarkup(markup('old'));
    await store.getState().loadProject('proj');
    const state = store.getState();
    expect(state.currentProject!.markups['doc:0'][0]).toMatchObject({ paths: [[pt(0, 0), pt(1, 1)]], properties: { count: 2 } });
    expect(state.currentProject!.pdfs.map((p) => p.ingestionStatus)).toEqual(['failed', undefined]);
    expect(state).toMatchObject({ currentPageId: 'doc:0', isLoadingProject: false, sidebarView: 'pages', projectFilePath: null });
    expect(invokeMock.mock.calls.map(([cmd]) => cmd)).toEqual(['markup_add', 'markup_bulk_load', 'open_file']);
    expect(invokeMock).toHaveBeenCalledWith('open_file', { id: 'doc', path: '/a.pdf' });
    expect(services.history.past).toEqual([]);
    expect(services.persistence.queueSave).toHaveBeenLastCalledWith(state.currentProject);
  });

  it('goes on past a document the core cannot reopen', async () => {
    const { store, services } = testStore({ core });
    vi.mocked(services.persistence.loadProject).mockResolvedValue(stored());
    invokeMock.mockImplementation(async (cmd) => {
      if (cmd === 'open_file') throw 'File not found: /a.pdf';
      return 1;
    });
    await store.getState().loadProject('proj');
    expect(store.getState().currentProject!.id).toBe('proj');
    expect(console.error).toHaveBeenCalledWith('[Store] Failed to re-open PDF a.pdf:', 'File not found: /a.pdf');
  });

  it('leaves the current project when the stored one cannot be read', async () => {
    const { store } = testStore({ core });
    const current = projectWith({});
    store.setState({ currentProject: current });
    await store.getState().loadProject('missing');
    expect(store.getState()).toMatchObject({ currentProject: current, isLoadingProject: false });
  });
});
