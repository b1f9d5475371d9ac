import { fakeCore } from '../platform/coreTestKit';
import { invoke } from '../platform/ipc';
import { testStore } from './storeTestKit';

vi.mock('../platform/ipc', () => ({
  invoke: vi.fn(),
  buildSchemeUrl: (path: string) => 'brevantile://localhost' + path,
}));
const invokeMock = vi.mocked(invoke);
const core = fakeCore(invokeMock);

beforeEach(() => {
  invokeMock.mockReset();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('page names of a document whose outline points several entries at one page', () => {
  it('names that page from its text and keeps the names of pages one entry points at', async () => {
    const { store } = testStore({ core });
    store.getState().createProject('Job');
    let finishIngest: (result: unknown) => void = () => {};
    const outline = [
      { title: 'A0.00 - Cover', page_idx: 0 },
      { title: 'A1.02 - Site Plan', page_idx: 0 },
      { title: 'A6.01 - Signage', page_idx: 0 },
      { title: 'A2.01 - Floor Plan', page_idx: 1 },
    ];
    invokeMock.mockImplementation(async (cmd: string) => {
      if (cmd === 'open_file') return 3 as never;
      if (cmd === 'get_pdf_outline') return outline as never;
      if (cmd === 'ingest_file') return new Promise((resolve) => (finishIngest = resolve)) as never;
      throw `unexpected command ${cmd}`;
    });
    await store.getState().uploadPdfs([{ path: '/plans/set.pdf', name: 'set.pdf' }]);
    store.getState().pageShown(store.getState().currentPageId!);
    await new Promise((r) => setTimeout(r, 0));
    const id = store.getState().currentProject!.pdfs[0].id;
    const nameOf = (i: number) => store.getState().currentProject!.pageMetadata[`${id}:${i}`]?.name;
    expect([0, 1, 2].map(nameOf)).toEqual([undefined, 'A2.01 - Floor Plan', undefined]);

    const texts = ['Site Plan - Elders: A1.02', 'Floor Plan Level 1', 'Details'];
    finishIngest({ pages: texts.map((text, page_index) => ({ page_index, text })) });
    await vi.waitFor(() => expect(store.getState().currentProject!.pdfs[0].ingestionStatus).toBe('completed'));
    expect([0, 1, 2].map(nameOf)).toEqual(['Site Plan - Elders: A1.02', 'A2.01 - Floor Plan', 'Details']);
  });
});
