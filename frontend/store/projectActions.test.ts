import { saveProject } from '../app/actions/saveProject';
import { fakeCore } from '../platform/coreTestKit';
import { invoke } from '../platform/ipc';
import { markup, projectWith, testServices, testStore } from './storeTestKit';
import { parseProjectFile } from '../project/projectDocument';
import { MISSING_PDF_PAGE_LIMIT } from './projectSlice';
import { INGESTS_AT_ONCE } from './projectActions';
import { FIRST_PAGE_WAIT_MS } from './firstPageGate';
import { isPageOfMissingPdf } from './missingPdfs';

vi.mock('../platform/ipc', () => ({
  invoke: vi.fn(),
  buildSchemeUrl: (path: string) => 'brevantile://localhost' + path,
}));
const invokeMock = vi.mocked(invoke);
const core = fakeCore(invokeMock);

type Handler = (args: Record<string, unknown>) => unknown;

/** Answers each command from the table; a missing one fails like an unknown command. */
function answer(table: Record<string, Handler>) {
  invokeMock.mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    const handler = table[cmd];
    if (!handler) throw `unexpected command ${cmd}`;
    return handler(args) as never;
  });
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** The page layer has drawn the page that the open made current. */
async function showOpenedPage(store: ReturnType<typeof testStore>['store']) {
  store.getState().pageShown(store.getState().currentPageId!);
  await flush();
}

beforeEach(() => {
  invokeMock.mockReset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('uploadPdfs', () => {
  const files = [
    { path: '/plans/a.pdf', name: 'a.pdf' },
    { path: '/plans/b.pdf', name: 'b.pdf' },
    { path: '/plans/c.pdf', name: 'c.pdf' },
  ];

  it('names the page it will open as soon as its document is open, before the outline, and till the open ends', async () => {
    const { store } = testStore({ core });
    const cases = [
      { name: 'first document opens', current: false, failFirst: false, opens: true },
      { name: 'first file refused, the second opens', current: false, failFirst: true, opens: true },
      { name: 'a page is current already', current: true, failFirst: false, opens: false },
    ];
    for (const c of cases) {
      store.getState().createProject(c.name);
      if (c.current) store.setState({ currentPageId: 'other:0' });
      const seen: (string | null)[] = [];
      const opened: string[] = [];
      answer({
        open_file: ({ id, path }) => {
          if (c.failFirst && path === '/plans/a.pdf') throw 'File not found: /plans/a.pdf';
          opened.push(String(id));
          return 1;
        },
        get_pdf_outline: () => {
          seen.push(store.getState().pageOpening);
          return [];
        },
        ingest_file: () => null,
      });
      await store.getState().uploadPdfs(files.slice(0, 2));
      const expected = c.opens ? `${opened[0]}:0` : null;
      expect(seen, c.name).toEqual(c.failFirst ? [expected] : [expected, expected]);
      if (expected) expect(store.getState().currentPageId, c.name).toBe(expected);
      expect(store.getState().pageOpening, c.name).toBeNull();
    }
  });

  it('adds the documents with outline names, makes the first page current and ingests afterwards', async () => {
    const { store } = testStore({ core });
    store.getState().createProject('Job');
    let finishIngest: () => void = () => {};
    answer({
      open_file: ({ path }) => (path === '/plans/a.pdf' ? 2 : 1),
      get_pdf_outline: () => [{ title: 'Ground Floor', page_idx: 1 }],
      ingest_file: () => new Promise<void>((resolve) => (finishIngest = resolve)),
    });
    await store.getState().uploadPdfs(files.slice(0, 2));
    const project = store.getState().currentProject!;
    expect(project.pdfs.map((p) => [p.name, p.pageCount, p.ingestionStatus])).toEqual([
      ['a.pdf', 2, 'processing'],
      ['b.pdf', 1, 'processing'],
    ]);
    const [a] = project.pdfs;
    expect(a.url).toBe(`brevantile://localhost/page/${a.id}`);
    expect(project.pageMetadata[`${a.id}:1`]).toEqual({ name: 'Ground Floor' });
    expect(store.getState().currentPageId).toBe(`${a.id}:0`);
    expect(store.getState().isUploadingPdfs).toBe(false);

    // the text is read once the page made current has been drawn
    const ingests = () => invokeMock.mock.calls.filter(([cmd]) => cmd === 'ingest_file');
    await flush();
    expect(ingests()).toEqual([]);
    await showOpenedPage(store);
    expect(ingests()).toHaveLength(2);
    finishIngest();
    await vi.waitFor(() => expect(store.getState().currentProject!.pdfs.map((p) => p.ingestionStatus)).toContain('completed'));
  });

  it('names pages from their text once ingested, keeping outline names and names the user gave meanwhile', async () => {
    const { store } = testStore({ core });
    store.getState().createProject('Job');
    let finishIngest: (result: unknown) => void = () => {};
    answer({
      open_file: () => 4,
      get_pdf_outline: () => [{ title: 'Ground Floor', page_idx: 1 }],
      ingest_file: () => new Promise((resolve) => (finishIngest = resolve)),
    });
    await store.getState().uploadPdfs(files.slice(0, 1));
    await showOpenedPage(store);
    const id = store.getState().currentProject!.pdfs[0].id;
    store.getState().renamePage(`${id}:2`, 'Mine');
    finishIngest({
      pages: [0, 1, 2, 3].map((page_index) => ({ page_index, text: `A1\n  \nSheet ${page_index} title` })),
    });
    await vi.waitFor(() => expect(store.getState().currentProject!.pdfs[0].ingestionStatus).toBe('completed'));
    const names = [0, 1, 2, 3].map((i) => store.getState().currentProject!.pageMetadata[`${id}:${i}`]?.name);
    expect(names).toEqual(['Sheet 0 title', 'Ground Floor', 'Mine', 'Sheet 3 title']);
    expect(store.getState().canUndo).toBe(false);
  });

  it('adds each file that opens and refuses each one that does not, with a notice of its own', async () => {
    const { store, services } = testStore({ core });
    store.getState().createProject('Job');
    answer({
      open_file: ({ path }) => {
        if (path !== '/plans/b.pdf') throw `PDF operation failed: ${path} is no PDF`;
        return 1;
      },
      get_pdf_outline: () => [],
      ingest_file: () => undefined,
    });
    await store.getState().uploadPdfs(files);
    expect(store.getState().currentProject!.pdfs.map((p) => p.name)).toEqual(['b.pdf']);
    expect(store.getState().isUploadingPdfs).toBe(false);
    expect(vi.mocked(services.notify.error).mock.calls).toEqual([
      ['Failed to add a.pdf: PDF operation failed: /plans/a.pdf is no PDF'],
      ['Failed to add c.pdf: PDF operation failed: /plans/c.pdf is no PDF'],
    ]);
  });

  it('adds nothing for a PDF already in the project, or picked twice, and says so', async () => {
    const { store, services } = testStore({ core });
    store.getState().createProject('Job');
    answer({ open_file: () => 1, get_pdf_outline: () => [], ingest_file: () => undefined });
    await store.getState().uploadPdfs(files.slice(0, 1));
    const before = store.getState().currentProject!;
    await store.getState().uploadPdfs([files[0]]);
    expect(store.getState().currentProject).toBe(before);
    await store.getState().uploadPdfs([files[1], files[1]]);
    expect(store.getState().currentProject!.pdfs.map((p) => p.name)).toEqual(['a.pdf', 'b.pdf']);
    expect(vi.mocked(services.notify.info).mock.calls).toEqual([['a.pdf is already in the project'], ['b.pdf is already in the project']]);
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === 'open_file')).toHaveLength(2);
  });

  it('queues the ingestions of added documents, keeps them shown as in progress, and stops or skips removed ones', async () => {
    const { store } = testStore({ core });
    store.getState().createProject('Job');
    const finish = new Map<string, (result: unknown) => void>();
    answer({
      open_file: () => 1,
      get_pdf_outline: () => [],
      ingest_file: ({ id }) => new Promise((resolve) => finish.set(id as string, resolve)),
      cancel_ingest: () => null,
    });
    const five = ['a', 'b', 'c', 'd', 'e'].map((n) => ({ path: `/plans/${n}.pdf`, name: `${n}.pdf` }));
    await store.getState().uploadPdfs(five);
    await showOpenedPage(store);
    const ids = store.getState().currentProject!.pdfs.map((p) => p.id);
    const ingested = () => invokeMock.mock.calls.filter(([cmd]) => cmd === 'ingest_file').map(([, args]) => (args as { id: string }).id);
    const statuses = () => store.getState().currentProject!.pdfs.map((p) => p.ingestionStatus);
    expect(ingested()).toEqual(ids.slice(0, INGESTS_AT_ONCE));
    expect(statuses()).toEqual(ids.map(() => 'processing'));

    // A running one removed is stopped in the core; a waiting one removed is never started.
    store.getState().deletePdf(ids[0]);
    store.getState().deletePdf(ids[INGESTS_AT_ONCE]);
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === 'cancel_ingest')).toEqual([['cancel_ingest', { id: ids[0] }]]);
    finish.get(ids[0])!({ pages: [] });
    await vi.waitFor(() => expect(ingested()).toHaveLength(INGESTS_AT_ONCE + 1));
    expect(ingested()).not.toContain(ids[INGESTS_AT_ONCE]);

    for (let round = 0; round < ids.length; round++) {
      for (const [id, done] of finish) if (id !== ids[0]) done({ pages: [] });
      await new Promise((r) => setTimeout(r, 0));
    }
    const left = ids.filter((id) => id !== ids[0] && id !== ids[INGESTS_AT_ONCE]);
    expect(ingested()).toEqual([...ids.slice(0, INGESTS_AT_ONCE), ...left.slice(INGESTS_AT_ONCE - 1)]);
    expect(store.getState().currentProject!.pdfs.map((p) => [p.id, p.ingestionStatus])).toEqual(left.map((id) => [id, 'completed']));
  });

  it('drops an ingestion answer that arrives after another project became current', async () => {
    const { store } = testStore({ core });
    store.getState().createProject('First');
    let finishIngest: () => void = () => {};
    answer({
      open_file: () => 1,
      get_pdf_outline: () => [],
      ingest_file: () => new Promise<void>((resolve) => (finishIngest = resolve)),
    });
    await store.getState().uploadPdfs(files.slice(0, 1));
    await showOpenedPage(store);
    const second = projectWith({});
    store.setState({ currentProject: second });
    finishIngest();
    await new Promise((r) => setTimeout(r, 0));
    expect(store.getState().currentProject).toBe(second);
  });

  it('reads the text of a document added beside the page on screen at once, and of an opened page that never shows after a while', async () => {
    vi.useFakeTimers();
    try {
      const { store } = testStore({ core });
      store.getState().createProject('Job');
      answer({ open_file: () => 1, get_pdf_outline: () => [], ingest_file: () => new Promise(() => {}) });
      const ingested = () => invokeMock.mock.calls.filter(([cmd]) => cmd === 'ingest_file').map(([, args]) => (args as { id: string }).id);
      await store.getState().uploadPdfs(files.slice(0, 1));
      const [a] = store.getState().currentProject!.pdfs;
      await vi.advanceTimersByTimeAsync(FIRST_PAGE_WAIT_MS - 10);
      expect(ingested()).toEqual([]);
      await vi.advanceTimersByTimeAsync(20);
      expect(ingested()).toEqual([a.id]);

      await store.getState().uploadPdfs(files.slice(1, 2));
      await vi.advanceTimersByTimeAsync(0);
      expect(store.getState().currentPageId).toBe(`${a.id}:0`);
      expect(ingested()).toEqual([a.id, store.getState().currentProject!.pdfs[1].id]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('deleting documents and pages', () => {
  it('hides a page and moves off it to the lowest listed page of the document', () => {
    const { store } = testStore({ core });
    store.setState({ currentProject: projectWith({ 'doc:0': [markup('m', { pageId: 'doc:0' })] }), currentPageId: 'doc:0' });
    store.getState().deletePage('doc', 0);
    expect(store.getState().currentProject!.pdfs[0].deletedPageIndices).toEqual([0]);
    expect(store.getState().currentPageId).toBe('doc:1');
    expect(store.getState().currentProject!.markups['doc:0']).toHaveLength(1);
    store.getState().deletePage('doc', 0);
    expect(store.getState().currentProject!.pdfs[0].deletedPageIndices).toEqual([0]);
    store.getState().deletePage('doc', 1);
    store.getState().deletePage('doc', 2);
    expect(store.getState().currentPageId).toBeNull();
  });

  it('removes a document with its markups and page metadata, from the core too, and moves to a listed page', () => {
    answer({ markup_delete: () => true });
    const { store } = testStore({ core });
    const other = { id: 'other', name: 'b.pdf', pageCount: 2, url: '', fileSize: 0, path: '/b.pdf', deletedPageIndices: [0] };
    store.setState({
      currentProject: projectWith(
        { 'doc:0': [markup('m')], 'other:0': [markup('n', { pageId: 'other:0' })] },
        { pdfs: [...projectWith({}).pdfs, other], pageMetadata: { 'doc:1': { name: 'A' }, 'other:0': { name: 'B' } } },
      ),
      currentPageId: 'doc:1',
    });
    store.getState().deletePdf('doc');
    const project = store.getState().currentProject!;
    expect(project.pdfs.map((p) => p.id)).toEqual(['other']);
    expect(Object.keys(project.markups)).toEqual(['other:0']);
    expect(Object.keys(project.pageMetadata)).toEqual(['other:0']);
    // The page shown next is one the page list still offers.
    expect(store.getState().currentPageId).toBe('other:1');
    expect(invokeMock.mock.calls).toEqual([['markup_delete', { pageId: 'doc:0', markupId: 'm' }]]);
  });
});

describe('saving and opening project files', () => {
  it('asks for a name the first time, appends .bvx and keeps the path for the next save', async () => {
    const { store } = testStore({ core });
    store.getState().createProject('Tower/B');
    const saves: unknown[] = [];
    answer({
      'plugin:dialog|save': (args) => {
        expect((args.options as { defaultPath: string }).defaultPath).toBe('TowerB.bvx');
        return '/jobs/tower';
      },
      save_project_bundle: (args) => saves.push(args),
    });
    expect(await store.getState().saveProjectToFile()).toBe(true);
    expect(store.getState().projectFilePath).toBe('/jobs/tower.bvx');
    expect(await store.getState().saveProjectToFile()).toBe(true);
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === 'plugin:dialog|save')).toHaveLength(1);
    const [first] = saves as { path: string; data: string }[];
    expect(first.path).toBe('/jobs/tower.bvx');
    expect(parseProjectFile(first.data).name).toBe('Tower/B');
  });

  it('answers false and keeps the path when the dialog is cancelled, silently', async () => {
    const { store, services } = testStore({ core });
    store.getState().createProject('Job');
    store.setState({ projectFilePath: '/jobs/old.bvx' });
    answer({ 'plugin:dialog|save': () => null });
    expect(await store.getState().saveProjectAs()).toBe(false);
    expect(store.getState().projectFilePath).toBe('/jobs/old.bvx');
    expect(store.getState().isSaving).toBe(false);
    expect(services.notify.error).not.toHaveBeenCalled();
  });

  it('saves and shows a warning for each document the core saved without its PDF', async () => {
    const { store, services } = testStore({ core });
    store.getState().createProject('Job');
    const left = 'Saved without the PDF of "plan.pdf": it is gone from /plans/plan.pdf';
    answer({ 'plugin:dialog|save': () => '/jobs/x.bvx', save_project_bundle: () => ({ warnings: [left] }) });
    expect(await store.getState().saveProjectToFile()).toBe(true);
    expect(store.getState().projectFilePath).toBe('/jobs/x.bvx');
    expect(services.notify.warning).toHaveBeenCalledTimes(1);
    expect(services.notify.warning).toHaveBeenCalledWith(left);
    expect(services.notify.error).not.toHaveBeenCalled();
  });

  it('shows no warning for a save that left nothing out', async () => {
    const { store, services } = testStore({ core });
    store.getState().createProject('Job');
    answer({ 'plugin:dialog|save': () => '/jobs/x.bvx', save_project_bundle: () => null });
    expect(await store.getState().saveProjectToFile()).toBe(true);
    expect(services.notify.warning).not.toHaveBeenCalled();
  });

  it('tells the user when the save fails', async () => {
    const { store, services } = testStore({ core });
    store.getState().createProject('Job');
    answer({ 'plugin:dialog|save': () => '/jobs/x.bvx', save_project_bundle: () => Promise.reject('No space left on device') });
    expect(await store.getState().saveProjectToFile()).toBe(false);
    expect(store.getState().projectFilePath).toBeNull();
    expect(services.notify.error).toHaveBeenCalledWith('Failed to save project', { description: '/jobs/x.bvx: No space left on device' });
    expect(console.error).toHaveBeenCalledWith('Save to file failed', 'No space left on device');
  });

  it('opens a project file, makes it current with its path and shows the pages', async () => {
    const { store, services } = testStore({ core });
    const file = JSON.stringify({ version: '1.0', project: projectWith({}, { id: 'p1', name: 'Opened' }) });
    answer({ load_project_bundle: () => file, open_file: () => 3 });
    store.setState({ showWelcomeModal: true });
    await store.getState().openProjectByPath('/jobs/a.bvx');
    const state = store.getState();
    expect(state.currentProject!.name).toBe('Opened');
    expect([state.projectFilePath, state.currentPageId, state.sidebarView, state.showWelcomeModal]).toEqual(['/jobs/a.bvx', 'doc:0', 'pages', false]);
    expect(services.persistence.queueSave).toHaveBeenCalled();
    await vi.waitFor(() => expect(invokeMock).toHaveBeenCalledWith('open_file', { id: 'doc', path: '/plan.pdf' }));
  });

  it('reopened later from the local store, a project takes its unpacked PDFs again from the file it came from, keeping its markups', async () => {
    const memory = new Map<string, string>();
    const storage = {
      getItem: (k: string) => memory.get(k) ?? null,
      setItem: (k: string, v: string) => void memory.set(k, v),
      removeItem: (k: string) => void memory.delete(k),
    };
    const inFile = projectWith({}, { id: 'p1', pdfs: [{ id: 'doc', name: 'plan.pdf', pageCount: 3, url: '', fileSize: 0, path: '/tmp/run-1/doc.pdf' }] });
    answer({ load_project_bundle: () => JSON.stringify({ version: '1.0', project: inFile }), open_file: () => 3 });
    await testStore({ core, storage }).store.getState().openProjectByPath('/jobs/a.bvx');

    // a later run: the first run's copy is gone, the stored project has a markup the file lacks
    const stored = { ...inFile, markups: { 'doc:0': [markup('later')] } };
    const again = { ...inFile, pdfs: [{ ...inFile.pdfs[0], path: '/tmp/run-2/doc.pdf' }] };
    answer({
      open_file: ({ path }) => (path === '/tmp/run-2/doc.pdf' ? 3 : Promise.reject('File not found')),
      load_project_bundle: ({ path }) => (path === '/jobs/a.bvx' ? JSON.stringify({ version: '1.0', project: again }) : Promise.reject('no')),
    });
    const { store, services } = testStore({ core, storage, persistence: { ...testServices().persistence, loadProject: vi.fn(async () => stored) } });
    await store.getState().loadProject('p1');
    const project = store.getState().currentProject!;
    expect(project.pdfs[0].path).toBe('/tmp/run-2/doc.pdf');
    expect(project.markups['doc:0'].map((m) => m.id)).toEqual(['later']);
    expect(services.persistence.queueSave).toHaveBeenLastCalledWith(expect.objectContaining({ pdfs: [expect.objectContaining({ path: '/tmp/run-2/doc.pdf' })] }));
  });

  it('sizes every document by the PDF it opens, never by the count the file states', async () => {
    const { store } = testStore({ core });
    const claims = projectWith({}, { id: 'p1', pdfs: [{ id: 'doc', name: 'plan.pdf', pageCount: 1e9, url: '', fileSize: 0, path: '/plan.pdf' }] });
    let shownBeforeOpened = false;
    answer({
      load_project_bundle: () => JSON.stringify({ version: '1.0', project: claims }),
      open_file: () => {
        shownBeforeOpened ||= store.getState().currentProject?.id === 'p1';
        return 6;
      },
    });
    await store.getState().openProjectByPath('/jobs/a.bvx');
    expect(shownBeforeOpened).toBe(false);
    expect(store.getState().currentProject!.pdfs[0].pageCount).toBe(6);
  });

  it('names each document that cannot be opened with its file and the cause, keeps it as missing, and offers Open Project', async () => {
    const { store, services } = testStore({ core });
    const pdfs = [
      { id: 'gone', name: 'gone.pdf', pageCount: 1e7, url: '', fileSize: 0, path: '/plans/gone.pdf' },
      { id: 'elf', name: 'tool.pdf', pageCount: 2, url: '', fileSize: 0, path: '/plans/tool.pdf' },
      { id: 'ok', name: 'ok.pdf', pageCount: 2, url: '', fileSize: 0, path: '/plans/ok.pdf' },
    ];
    answer({
      load_project_bundle: () => JSON.stringify({ version: '1.0', project: projectWith({}, { id: 'p1', pdfs }) }),
      open_file: ({ path }) => (path === '/plans/ok.pdf' ? 2 : Promise.reject(path === '/plans/gone.pdf' ? 'File not found' : 'Not a PDF file: no %PDF- header')),
    });
    await store.getState().openProjectByPath('/jobs/a.bvx');
    const state = store.getState();
    expect(state.missingPdfs).toEqual({ gone: 'File not found', elf: 'Not a PDF file: no %PDF- header' });
    expect(state.currentProject!.pdfs.map((p) => p.pageCount)).toEqual([MISSING_PDF_PAGE_LIMIT, 2, 2]);
    const notices = vi.mocked(services.notify.error).mock.calls;
    expect(notices.map(([title, details]) => [title, details?.description])).toEqual([
      ['Missing PDF: gone.pdf', '/plans/gone.pdf: File not found'],
      ['Missing PDF: tool.pdf', '/plans/tool.pdf: Not a PDF file: no %PDF- header'],
    ]);
    expect(notices[0][1]?.action?.label).toBe('Open Project');
    expect(isPageOfMissingPdf(state, 'gone:3')).toBe(true);
    expect(isPageOfMissingPdf(state, 'ok:0')).toBe(false);
  });

  it('says which project file is gone and where it was when a moved project is reopened from the local store', async () => {
    const memory = new Map<string, string>([['brevantile:project-files', JSON.stringify({ p1: '/jobs/moved.bvx' })]]);
    const storage = {
      getItem: (k: string) => memory.get(k) ?? null,
      setItem: (k: string, v: string) => void memory.set(k, v),
      removeItem: (k: string) => void memory.delete(k),
    };
    const stored = projectWith({}, { id: 'p1', pdfs: [{ id: 'doc', name: 'plan.pdf', pageCount: 3, url: '', fileSize: 0, path: '/tmp/run-1/doc.pdf' }] });
    answer({
      open_file: () => Promise.reject('File not found: /tmp/run-1/doc.pdf'),
      load_project_bundle: () => Promise.reject('Bundle project.json not found'),
    });
    const { store, services } = testStore({ core, storage, persistence: { ...testServices().persistence, loadProject: vi.fn(async () => stored) } });
    await store.getState().loadProject('p1');
    const notices = vi.mocked(services.notify.error).mock.calls.map(([title, details]) => [title, details?.description]);
    expect(notices).toContainEqual(['Project file not found', '/jobs/moved.bvx: Bundle project.json not found']);
    expect(notices).toContainEqual(['Missing PDF: plan.pdf', '/tmp/run-1/doc.pdf: File not found: /tmp/run-1/doc.pdf']);
    expect(store.getState().missingPdfs).toEqual({ doc: 'File not found: /tmp/run-1/doc.pdf' });
  });

  it('opens a file whose markup lists hold null or no markups, leaving those out and saying so with the file', async () => {
    const { store, services } = testStore({ core });
    const project = { ...projectWith({}, { id: 'p1' }), markups: { 'doc:0': [null, markup('kept'), 7], 'doc:1': null } };
    answer({ load_project_bundle: () => JSON.stringify({ version: '1.0', project }), open_file: () => 3 });
    await store.getState().openProjectByPath('/jobs/a.bvx');
    expect(store.getState().currentProject!.markups).toEqual({ 'doc:0': [expect.objectContaining({ id: 'kept' })], 'doc:1': [] });
    expect(services.notify.warning).toHaveBeenCalledWith('/jobs/a.bvx: 3 unreadable markups were left out');
    expect(services.notify.error).not.toHaveBeenCalled();
  });

  it('keeps the previous project and shows an error when opening fails', async () => {
    const { store, services } = testStore({ core });
    store.getState().createProject('Keep');
    answer({ load_project_bundle: () => Promise.reject('File not found: /x.bvx') });
    await store.getState().openProjectByPath('/x.bvx');
    expect(store.getState().currentProject!.name).toBe('Keep');
    expect(store.getState().isLoadingProject).toBe(false);
    expect(services.notify.error).toHaveBeenCalledWith(expect.stringContaining('File not found: /x.bvx'));
  });

  it('deleting the current stored project leaves no project', async () => {
    const { store, services } = testStore({ core });
    store.getState().createProject('Gone');
    const id = store.getState().currentProject!.id;
    await store.getState().deleteProject(id);
    expect(services.persistence.deleteProject).toHaveBeenCalledWith(id);
    expect(store.getState().currentProject).toBeNull();
    expect(store.getState().projects).toEqual([]);
  });
});

describe('opening a project file over later work on this machine', () => {
  const inFile = projectWith({ 'doc:0': [markup('saved')] }, { id: 'p1', name: 'Tower', updatedAt: '2026-03-01T10:00:00.000Z' });
  const later = { ...inFile, markups: { 'doc:0': [markup('saved'), markup('after the save')] }, updatedAt: '2026-03-02T16:30:00.000Z' };
  const fileText = JSON.stringify({ version: '1.0', project: inFile });

  function storeHolding(stored: typeof inFile | null) {
    const memory = new Map<string, string>();
    const storage = {
      getItem: (k: string) => memory.get(k) ?? null,
      setItem: (k: string, v: string) => void memory.set(k, v),
      removeItem: (k: string) => void memory.delete(k),
    };
    const persistence = { ...testServices().persistence, loadProject: vi.fn(async (id: string) => (stored && id === stored.id ? stored : null)) };
    answer({ load_project_bundle: () => fileText, open_file: () => 3, markup_bulk_load: () => null });
    return testStore({ core, storage, persistence });
  }

  /** Opens the file and answers the question it asks. */
  async function openAndChoose(store: ReturnType<typeof testStore>['store'], choice: 'file' | 'local') {
    const opening = store.getState().openProjectByPath('/jobs/tower.bvx');
    await vi.waitFor(() => expect(store.getState().projectFileChoice).not.toBeNull());
    store.getState().chooseProjectFileState(choice);
    await opening;
  }

  it('asks, naming both dates, and opens nothing until answered', async () => {
    const { store } = storeHolding(later);
    const opening = store.getState().openProjectByPath('/jobs/tower.bvx');
    await vi.waitFor(() => expect(store.getState().projectFileChoice).not.toBeNull());
    expect(store.getState().projectFileChoice).toEqual({
      path: '/jobs/tower.bvx',
      projectName: 'Tower',
      fileSavedAt: '2026-03-01T10:00:00.000Z',
      localSavedAt: '2026-03-02T16:30:00.000Z',
    });
    expect(store.getState().currentProject).toBeNull();
    expect(store.getState().isLoadingProject).toBe(false);
    store.getState().chooseProjectFileState('file');
    await opening;
    expect(store.getState().projectFileChoice).toBeNull();
  });

  it('opening the file keeps the later work as a project of its own named "(unsaved changes)"', async () => {
    const { store, services } = storeHolding(later);
    await openAndChoose(store, 'file');
    const state = store.getState();
    expect(state.currentProject!.markups['doc:0'].map((m) => m.id)).toEqual(['saved']);
    expect(state.projectFilePath).toBe('/jobs/tower.bvx');
    const saved = vi.mocked(services.persistence.queueSave).mock.calls.map(([p]) => p);
    const copy = saved.find((p) => p.id !== 'p1')!;
    expect(copy.name).toBe('Tower (unsaved changes)');
    expect(copy.markups['doc:0'].map((m) => m.id)).toEqual(['saved', 'after the save']);
    expect(copy.updatedAt).toBe(later.updatedAt);
    expect(state.projects.map((p) => [p.id, p.name])).toContainEqual([copy.id, 'Tower (unsaved changes)']);
  });

  it('keeping the later work opens it, tied to the file, and saves no copy', async () => {
    const { store, services } = storeHolding(later);
    await openAndChoose(store, 'local');
    const state = store.getState();
    expect(state.currentProject!.markups['doc:0'].map((m) => m.id)).toEqual(['saved', 'after the save']);
    expect(state.projectFilePath).toBe('/jobs/tower.bvx');
    expect(vi.mocked(services.persistence.queueSave).mock.calls.every(([p]) => p.id === 'p1')).toBe(true);
    expect(state.projects).toEqual([]);
  });

  it('keeping the later work of the project on screen keeps it as it is in memory', async () => {
    const { store } = storeHolding(null);
    store.setState({ currentProject: later });
    await openAndChoose(store, 'local');
    expect(store.getState().currentProject).toBe(later);
    expect(store.getState().projectFilePath).toBe('/jobs/tower.bvx');
  });

  it.each([
    ['no stored copy', null],
    ['a stored copy as old as the file', { ...later, updatedAt: inFile.updatedAt }],
    ['an older stored copy', { ...later, updatedAt: '2026-02-01T00:00:00.000Z' }],
    [
      'a later copy that differs only in where its documents lie',
      { ...inFile, updatedAt: later.updatedAt, pdfs: [{ ...inFile.pdfs[0], path: '/tmp/run-2/doc.pdf', url: 'x', ingestionStatus: 'failed' as const }] },
    ],
    ['another project', { ...later, id: 'p2' }],
  ])('opens the file at once over %s', async (_, stored) => {
    const { store } = storeHolding(stored);
    await store.getState().openProjectByPath('/jobs/tower.bvx');
    expect(store.getState().projectFileChoice).toBeNull();
    expect(store.getState().currentProject!.markups['doc:0'].map((m) => m.id)).toEqual(['saved']);
  });
});

describe('reopening a stored project', () => {
  it('restores the file it came from, so Ctrl+S saves there without asking', async () => {
    const memory = new Map<string, string>();
    const storage = {
      getItem: (k: string) => memory.get(k) ?? null,
      setItem: (k: string, v: string) => void memory.set(k, v),
      removeItem: (k: string) => void memory.delete(k),
    };
    const stored = projectWith({}, { id: 'p1' });
    const saves: unknown[] = [];
    answer({ load_project_bundle: () => JSON.stringify({ version: '1.0', project: stored }), open_file: () => 3, save_project_bundle: ({ path }) => saves.push(path) });
    await testStore({ core, storage }).store.getState().openProjectByPath('/jobs/a.bvx');

    const { store } = testStore({ core, storage, persistence: { ...testServices().persistence, loadProject: vi.fn(async () => stored) } });
    await store.getState().loadProject('p1');
    expect(store.getState().projectFilePath).toBe('/jobs/a.bvx');
    await saveProject.run!({ store, canvas: null, tools: null, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } });
    expect(saves).toEqual(['/jobs/a.bvx']);
    expect(invokeMock.mock.calls.some(([cmd]) => cmd === 'plugin:dialog|save')).toBe(false);
  });

  it('a project never saved to a file has none', async () => {
    const { store } = testStore({ core, persistence: { ...testServices().persistence, loadProject: vi.fn(async () => projectWith({}, { id: 'p9' })) } });
    answer({ open_file: () => 3 });
    await store.getState().loadProject('p9');
    expect(store.getState().projectFilePath).toBeNull();
  });
});
