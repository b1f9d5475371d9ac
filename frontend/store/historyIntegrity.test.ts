import { fakeCore as channelOver } from '../platform/coreTestKit';
import type { Send } from '../platform/coreCommands';
import { LocalProjectStore } from '../project/localProjectStore';
import { MemoryFileSystem } from '../project/memoryFileSystem';
import type { Project, ProjectPdf } from '../project/projectTypes';
import { measureMarkup, type Markup, type MarkupType, type Point } from '../model/markup';
import type { MarkupRecord } from '../platform/coreCommands';
import { toMarkupRecord } from './markupIndexSync';
import { projectWith, pt, testStore } from './storeTestKit';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (path: string) => 'brevantile://localhost' + path }));
const invokeMock = vi.fn<Send>();
const channel = channelOver(invokeMock);

type Contents = Record<string, Record<string, MarkupRecord>>;

/** The core's markup store as far as the interface uses it, with the faults it notices. */
function fakeCore() {
  const pages = new Map<string, Map<string, MarkupRecord>>();
  const faults: string[] = [];
  const page = (id: string) => pages.get(id) ?? pages.set(id, new Map()).get(id)!;
  const handlers: Record<string, (args: Record<string, any>) => unknown> = {
    markup_add({ markup }) {
      if (page(markup.pageId).has(markup.id)) faults.push(`${markup.id} added twice`);
      page(markup.pageId).set(markup.id, markup);
      return true;
    },
    markup_update({ pageId, markupId, markup }) {
      if (!pages.get(pageId)?.has(markupId)) return false;
      page(pageId).set(markupId, markup);
      return true;
    },
    markup_delete: ({ pageId, markupId }) => pages.get(pageId)?.delete(markupId) ?? false,
    markup_bulk_load({ markups }) {
      pages.clear();
      for (const [pageId, list] of Object.entries(markups as Record<string, MarkupRecord[]>)) {
        for (const record of list) page(pageId).set(record.id, record);
      }
      return true;
    },
    open_file: () => 3,
  };
  invokeMock.mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    const handler = handlers[cmd];
    if (!handler) throw new Error(`unexpected command ${cmd}`);
    return handler(args) as never;
  });
  const contents = (): Contents =>
    Object.fromEntries([...pages].filter(([, records]) => records.size > 0).map(([pageId, records]) => [pageId, Object.fromEntries(records)]));
  return { contents, faults };
}

function contentsOf(project: Project): Contents {
  return Object.fromEntries(
    Object.entries(project.markups)
      .filter(([, list]) => list.length > 0)
      .map(([pageId, list]) => [pageId, Object.fromEntries(list.map((m) => [m.id, toMarkupRecord(m, pageId)]))]),
  );
}

const doc = (id: string): ProjectPdf => ({ id, name: `${id}.pdf`, pageCount: 3, url: '', fileSize: 0, path: `/${id}.pdf` });
const SCALE = { id: 's', name: '1/4"', category: 'arch', pixelsPerFoot: 54, displayUnit: 'ft' };

function line(id: string, pageId: string): Markup {
  const paths = [[pt(0, 0), pt(10, 0)]];
  return { id, type: 'linear', pageId, paths, properties: measureMarkup(paths, 'linear', { color: '#ef4444' }) };
}

function setup(markups: Record<string, Markup[]> = {}) {
  const core = fakeCore();
  const kit = testStore({ core: channel });
  const state = kit.store.getState;
  kit.store.setState({ currentProject: projectWith(markups, { pdfs: [doc('A'), doc('B')] }), currentPageId: 'A:0' });
  kit.services.sync.bulkLoad(markups);
  return {
    ...kit,
    state,
    core,
    project: () => state().currentProject!,
    ids: (pageId: string) => (state().currentProject!.markups[pageId] ?? []).map((m) => m.id),
  };
}

type Kit = ReturnType<typeof setup>;

let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  invokeMock.mockReset();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('reported faults', () => {
  const cases: { fault: string; run: () => Promise<void> }[] = [
    {
      fault: 'a new project is listed after the process stops in any step of the index write',
      async run() {
        const indexSteps = async (disk: MemoryFileSystem, stopAt: number | null) => {
          const store = new LocalProjectStore(disk, { storage: null });
          store.queueSave(projectWith({}, { id: 'old' }));
          await store.flush();
          const firstCall = disk.calls.length;
          if (stopAt !== null) disk.stopAtCall(stopAt);
          store.queueSave(projectWith({}, { id: 'fresh' }));
          await store.flush();
          return disk.calls.slice(firstCall).flatMap((call, i) => (call.path.startsWith('projects/index.json') ? [i] : []));
        };
        const steps = await indexSteps(new MemoryFileSystem(), null);
        expect(steps.length).toBeGreaterThanOrEqual(4);
        for (const step of steps) {
          const disk = new MemoryFileSystem();
          await indexSteps(disk, step);
          const restarted = new LocalProjectStore(disk.restarted(), { storage: null });
          expect((await restarted.loadAll()).map((e) => e.id).sort()).toEqual(['fresh', 'old']);
        }
      },
    },
    ...[
      { variant: 'an added markup', act: (k: Kit) => k.state().deletePdf('B'), travel: ['undo', 'redo'], left: [[], ['a']] },
      {
        variant: 'a deleted markup',
        act: (k: Kit) => {
          k.state().deleteMarkup('b');
          k.state().deletePdf('B');
        },
        travel: ['undo', 'redo'],
        left: [[], ['a']],
      },
      {
        variant: 'an undone addition',
        act: async (k: Kit) => {
          await k.state().undo();
          k.state().deletePdf('B');
        },
        travel: ['redo', 'undo'],
        left: [['a'], []],
      },
    ].map(({ variant, act, travel, left }) => ({
      fault: `undo and redo go on working after removing the document of ${variant}`,
      async run() {
        const k = setup();
        k.state().addMarkup(line('a', 'A:0'));
        k.state().addMarkup(line('b', 'B:0'));
        await act(k);
        for (const [i, direction] of travel.entries()) {
          await k.state()[direction as 'undo' | 'redo']();
          expect(k.ids('A:0')).toEqual(left[i]);
          expect(k.project().markups['B:0']).toBeUndefined();
        }
        expect(errors).not.toHaveBeenCalled();
      },
    })),
    {
      fault: 'removing a document removes its markups from the core',
      async run() {
        const k = setup({ 'A:0': [line('a', 'A:0')], 'B:1': [line('b', 'B:1')] });
        k.state().deletePdf('B');
        expect(k.core.contents()).toEqual(contentsOf(k.project()));
        expect(Object.keys(k.core.contents())).toEqual(['A:0']);
      },
    },
    {
      fault: 'undo and redo with a batch open never duplicate a markup',
      async run() {
        const k = setup({ 'A:0': [line('m', 'A:0')] });
        k.state().setSelectedMarkupIds(['m']);
        k.state().deleteSelection();
        await k.state().undo();
        k.state().startHistoryBatch();
        await k.state().redo();
        k.state().endHistoryBatch('moveSelectionBatch');
        await k.state().undo();
        await k.state().undo();
        expect(k.ids('A:0')).toEqual(['m']);
        expect(k.core.faults).toEqual([]);
      },
    },
    {
      fault: 'a batch started inside another joins it and keeps its first part',
      async run() {
        const k = setup();
        k.state().addMarkup(line('m', 'A:0'));
        const moved = [[pt(5, 5), pt(5, 40)]];
        k.state().startHistoryBatch();
        k.state().updateMarkup('m', { paths: moved, properties: measureMarkup(moved, 'linear', {}) });
        k.state().startHistoryBatch();
        k.state().endHistoryBatch('moveVertexBatch');
        await k.state().undo();
        expect(k.project().markups['A:0'][0].paths).toEqual([[pt(0, 0), pt(10, 0)]]);
        await k.state().redo();
        expect(k.project().markups['A:0'][0].paths).toEqual(moved);
        expect(errors).not.toHaveBeenCalled();
      },
    },
    {
      fault: 'changes kept out of undo stay out of a batch',
      async run() {
        const k = setup({ 'A:0': [line('m', 'A:0')] });
        k.state().setSelectedMarkupIds(['m']);
        k.state().startHistoryBatch();
        k.state().moveSelection({ x: 3, y: 0 });
        k.state().renamePage('A:1', 'Roof');
        k.state().renamePdf('A', 'Level 1.pdf');
        k.state().setPageScale('A:0', SCALE);
        k.state().deletePage('B', 2);
        k.state().endHistoryBatch('moveSelectionBatch');
        const kept = { pdfs: k.project().pdfs, pageMetadata: k.project().pageMetadata };
        await k.state().undo();
        expect(k.project().markups['A:0'][0].paths[0][0]).toEqual(pt(0, 0));
        expect(k.project()).toMatchObject(kept);
      },
    },
    {
      fault: 'hiding a markup reaches the core',
      async run() {
        const k = setup({ 'A:0': [line('m', 'A:0')] });
        k.state().toggleMarkupVisibility('m');
        vi.runAllTimers();
        expect(k.core.contents()['A:0'].m.properties).toMatchObject({ hidden: true });
        expect(k.core.contents()).toEqual(contentsOf(k.project()));
      },
    },
  ];

  it.each(cases)('$fault', async ({ run }) => {
    await run();
  });
});

/** A small seeded generator, so that a failing sequence can be replayed. */
function seeded(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  return { int, chance: (p: number) => next() < p, pick: <T>(list: readonly T[]): T => list[int(list.length)] };
}

type Rand = ReturnType<typeof seeded>;

function livePages(project: Project): string[] {
  return project.pdfs.flatMap((pdf) =>
    Array.from({ length: pdf.pageCount }, (_, i) => i)
      .filter((i) => !(pdf.deletedPageIndices ?? []).includes(i))
      .map((i) => `${pdf.id}:${i}`),
  );
}

function randomGeometry(rand: Rand): { type: MarkupType; paths: Point[][] } {
  const p = () => pt(rand.int(6) * 10, rand.int(6) * 10);
  const type = rand.pick(['linear', 'count', 'area'] as const);
  if (type === 'count') return { type, paths: [Array.from({ length: 1 + rand.int(3) }, p)] };
  if (type === 'linear') return { type, paths: [[p(), p()]] };
  const [x, y] = [rand.int(5) * 10, rand.int(5) * 10];
  return { type, paths: [[pt(x, y), pt(x + 20, y), pt(x + 20, y + 20), pt(x, y + 20)]] };
}

function startProject(): Project {
  const markups: Record<string, Markup[]> = {};
  for (const pageId of ['A:0', 'A:1', 'B:0', 'C:2']) markups[pageId] = [line(`start-${pageId}`, pageId)];
  return projectWith(markups, { pdfs: [doc('A'), doc('B'), doc('C')] });
}

/** The members that undo must leave as they are. */
function outsideUndo(project: Project) {
  const live = new Set([...livePages(project), 'default']);
  const hiddenPages = Object.entries(project.markups).filter(([pageId, list]) => !live.has(pageId) && list.length > 0);
  return { name: project.name, pdfs: project.pdfs, pageMetadata: project.pageMetadata, hiddenPages };
}

const listsOn = (project: Project, pages: string[]) => pages.map((pageId) => project.markups[pageId] ?? []);
const withoutStamp = ({ updatedAt: _stamp, ...rest }: Project) => rest;

describe('random action sequences', () => {
  it('keep undo-all, redo-all, the core mirror and markup ids exact, whatever is removed or batched', async () => {
    const rand = seeded(20241216);
    for (let sequence = 0; sequence < 300; sequence++) {
      const core = fakeCore();
      const start = startProject();
      const kit = testStore({
        core: channel,
        persistence: { queueSave: () => {}, loadAll: async () => [], loadProject: async () => start, deleteProject: async () => {} },
      });
      errors.mockClear();
      const state = kit.store.getState;
      await state().loadProject(start.id);
      let made = 0;
      const project = () => state().currentProject!;
      const markupsOnLivePages = () => listsOn(project(), livePages(project())).flat();
      const onPage = () => project().markups[state().currentPageId ?? 'default'] ?? [];
      const selectSome = () =>
        state().setSelectedMarkupIds(
          onPage()
            .filter(() => rand.chance(0.5))
            .map((m) => m.id),
        );

      const actions: (() => unknown)[] = [
        () => state().setCurrentPageId(rand.pick(livePages(project()))),
        () => {
          const { type, paths } = randomGeometry(rand);
          const pageId = state().currentPageId ?? 'default';
          state().addMarkup({ id: `m${made++}`, type, pageId, paths, properties: measureMarkup(paths, type, {}) });
        },
        () => {
          const target = rand.pick(markupsOnLivePages());
          if (!target) return;
          const { paths } = randomGeometry(rand);
          if (rand.chance(0.5)) state().updateMarkup(target.id, { color: rand.pick(['#000000', '#ffffff']) });
          else state().updateMarkup(target.id, { paths, properties: measureMarkup(paths, target.type, target.properties) });
        },
        () => {
          const target = rand.pick(markupsOnLivePages());
          if (target) state().deleteMarkup(target.id);
        },
        () => {
          const target = rand.pick(markupsOnLivePages());
          if (target) state().toggleMarkupVisibility(target.id);
        },
        () => {
          selectSome();
          state().deleteSelection();
        },
        () => {
          selectSome();
          state().moveSelection({ x: rand.int(5), y: rand.int(5) });
        },
        () => {
          const target = rand.pick(onPage());
          if (target?.paths[0]?.length) state().moveVertex(target.id, 0, rand.int(target.paths[0].length), { x: 10, y: 0 });
        },
        () => {
          selectSome();
          state().copySelection();
          state().paste();
        },
        () => state().undo(),
        () => state().redo(),
        () => state().startHistoryBatch(rand.pick(['moveSelectionBatch', undefined])),
        () => state().endHistoryBatch('moveVertexBatch'),
        () => state().bailHistoryBatch(),
        () => {
          if (rand.chance(0.3)) state().deletePdf(rand.pick(project().pdfs)?.id ?? 'none');
        },
        () => {
          const pageId = rand.pick(livePages(project()));
          if (pageId) state().deletePage(pageId.split(':')[0], Number(pageId.split(':')[1]));
        },
        () => state().renamePage(rand.pick(['A:0', 'B:1', 'C:2']), `page ${rand.int(100)}`),
        () => {
          const pdf = rand.pick(project().pdfs);
          if (pdf) state().renamePdf(pdf.id, `plan ${rand.int(100)}.pdf`);
        },
        () => state().setPageScale(rand.pick(['A:0', 'B:0', 'C:1']), { ...SCALE, pixelsPerFoot: 10 + rand.int(50) }),
      ];

      const checkIds = () => {
        const ids = Object.values(project().markups).flatMap((list) => list.map((m) => m.id));
        expect(new Set(ids).size, `sequence ${sequence}`).toBe(ids.length);
      };
      const checkMirror = () => {
        vi.runAllTimers();
        expect(core.contents(), `sequence ${sequence}`).toEqual(contentsOf(project()));
      };
      const travelAll = async (direction: 'undo' | 'redo') => {
        for (let guard = 0; guard < 200 && (direction === 'undo' ? state().canUndo : state().canRedo); guard++) {
          await state()[direction]();
          checkIds();
        }
        checkMirror();
      };

      const steps = 10 + rand.int(30);
      for (let step = 0; step < steps; step++) {
        await rand.pick(actions)();
        checkIds();
        if (rand.chance(0.3)) checkMirror();
      }
      // The end is where redo leads from the last step.
      await travelAll('redo');
      const end = project();
      await travelAll('undo');
      const live = [...livePages(end), 'default'];
      expect(listsOn(project(), live), `sequence ${sequence}`).toEqual(listsOn(start, live));
      expect(outsideUndo(project()), `sequence ${sequence}`).toEqual(outsideUndo(end));
      await travelAll('redo');
      expect(withoutStamp(project()), `sequence ${sequence}`).toEqual(withoutStamp(end));

      expect(core.faults, `sequence ${sequence}`).toEqual([]);
      expect(errors.mock.calls, `sequence ${sequence}`).toEqual([]);
    }
  }, 60_000); // 300 sequences take seconds on a loaded machine; the default 5 s is not a budget
});
