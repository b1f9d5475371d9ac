import { LocalProjectStore } from './localProjectStore';
import { currentNotices } from '../platform/notices';
import { MemoryFileSystem, type FsCall } from './memoryFileSystem';
import type { Markup } from './markupTypes';
import type { Project } from './projectTypes';

const INDEX = 'projects/index.json';

function project(id: string, over: Partial<Project> = {}): Project {
  return {
    id,
    name: `Job ${id}`,
    pdfs: [],
    markups: {},
    pageMetadata: {},
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
    ...over,
  };
}

/** Lets the in-memory file operations of a running pass complete. */
async function settle(): Promise<void> {
  for (let i = 0; i < 200; i++) await Promise.resolve();
}

/** The project as a program started afresh on these files reads it. */
function reopened(disk: MemoryFileSystem, id: string): Promise<Project | null> {
  return new LocalProjectStore(disk.restarted(), { storage: null }).loadProject(id);
}

function countAt(i: number): Markup {
  return { id: `m${i}`, type: 'count', pageId: 'd:0', paths: [[{ x: i, y: i }]], properties: {} };
}

function fileOf(fs: MemoryFileSystem, path: string): unknown {
  const text = fs.files.get(path);
  return text === undefined ? undefined : JSON.parse(text);
}

let fs: MemoryFileSystem;
let store: LocalProjectStore;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  fs = new MemoryFileSystem();
  store = new LocalProjectStore(fs, { storage: null });
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('queued saves', () => {
  it('coalesces a burst into one project write and one index write, a second after its first change', async () => {
    store.queueSave(project('a', { name: 'first' }));
    await vi.advanceTimersByTimeAsync(500);
    store.queueSave(project('a', { name: 'second' }));
    await vi.advanceTimersByTimeAsync(499);
    await settle();
    expect(fs.files.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(fs.writes('projects/a.json.tmp')).toBe(1);
    expect(fs.writes(INDEX + '.tmp')).toBe(1);
    expect(await reopened(fs, 'a')).toMatchObject({ name: 'second' });
    expect(fileOf(fs, INDEX)).toEqual([{ id: 'a', name: 'second', updatedAt: '2024-01-01T00:00:00.000Z', createdAt: '2024-01-01T00:00:00.000Z' }]);
  });

  it('has every change on disk within a second while changes keep coming, one every 370 ms', async () => {
    for (let key = 1; key <= 30; key++) {
      store.queueSave(project('a', { name: 'x'.repeat(key) }));
      await vi.advanceTimersByTimeAsync(370);
      await settle();
      // Written no later than MAX_WAIT_MS after it was typed: at most two keys behind.
      expect((await reopened(fs, 'a'))?.name?.length ?? 0).toBeGreaterThanOrEqual(key - 2);
    }
  });

  it('writes what changed after the first write, so that one count on 5,000 costs what the count is', async () => {
    const markups = Array.from({ length: 5_000 }, (_, i) => countAt(i));
    const big = project('a', { markups: { 'd:0': markups } });
    store.queueSave(big);
    await store.flush();
    const baseSize = fs.files.get('projects/a.json')!.length;
    const from = fs.calls.length;
    const placed = { ...big, name: 'placed one', markups: { 'd:0': [...markups, countAt(5_000)] } };
    store.queueSave(placed);
    await store.flush();
    expect(fs.bytesWrittenSince(from)).toBeLessThan(2_000);
    expect(baseSize).toBeGreaterThan(200_000);
    const back = await reopened(fs, 'a');
    expect(back?.name).toBe('placed one');
    expect(back?.markups['d:0']).toEqual(placed.markups['d:0']);
  });

  it('replays edits, removals, reorders and dropped pages in the order they were made', async () => {
    const [m0, m1, m2] = [countAt(0), countAt(1), countAt(2)];
    const versions: Project[] = [
      project('a', { markups: { 'd:0': [m0, m1], 'd:1': [m2] }, jobInfo: { client: 'x' } }),
      project('a', { markups: { 'd:0': [m0, { ...m1, properties: { label: 'moved' } }], 'd:1': [m2] } }),
      project('a', { markups: { 'd:0': [m1], 'd:1': [m2] } }),
      project('a', { markups: { 'd:0': [m2, m1] } }),
    ];
    for (const version of versions) {
      store.queueSave(version);
      await store.flush();
      const back = await reopened(fs, 'a');
      expect(back?.markups).toEqual(version.markups);
      expect(back?.jobInfo).toEqual(version.jobInfo);
    }
  });

  it('never stores a markup without paths, and drops those an earlier version stored', async () => {
    const drawing: Markup = { ...countAt(1), type: 'area', paths: [] };
    store.queueSave(project('a', { markups: { 'd:0': [countAt(0), drawing] } }));
    await store.flush();
    store.queueSave(project('a', { markups: { 'd:0': [countAt(0), { ...drawing, paths: [[]] }, countAt(2)] } }));
    await store.flush();
    expect((await reopened(fs, 'a'))?.markups['d:0'].map((m) => m.id)).toEqual(['m0', 'm2']);
    const texts = [...fs.files.values()];
    expect(texts.some((text) => text.includes('"paths":[]') || text.includes('"paths":[[]]'))).toBe(false);

    const legacy = new MemoryFileSystem();
    await legacy.mkdir('projects');
    legacy.files.set('projects/b.json', JSON.stringify(project('b', { markups: { 'd:0': [drawing, countAt(3)] } })));
    expect((await reopened(legacy, 'b'))?.markups['d:0'].map((m) => m.id)).toEqual(['m3']);
  });

  it('folds the change files into a new base, keeping the previous base as .bak', async () => {
    for (let i = 0; i < 70; i++) {
      store.queueSave(project('a', { name: `v${i}` }));
      await store.flush();
    }
    expect([...fs.files.keys()].filter((p) => p.endsWith('.log')).length).toBeLessThan(64);
    expect(fileOf(fs, 'projects/a.json')).toMatchObject({ name: 'v64' });
    expect(fileOf(fs, 'projects/a.json.bak')).toMatchObject({ name: 'v0' });
    expect(fs.files.has('projects/a.json.tmp')).toBe(false);
    expect(await reopened(fs, 'a')).toMatchObject({ name: 'v69' });
  });

  it('keeps index entries in first-written order and replaces an entry in place', async () => {
    store.queueSave(project('a'));
    store.queueSave(project('b'));
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    store.queueSave(project('a', { name: 'renamed', updatedAt: '2024-02-01T00:00:00.000Z' }));
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect((fileOf(fs, INDEX) as { id: string; name: string }[]).map((e) => [e.id, e.name])).toEqual([
      ['a', 'renamed'],
      ['b', 'Job b'],
    ]);
    expect((await store.loadAll()).map((e) => e.id)).toEqual(['a', 'b']);
  });

  it('writes the newer version after the next pass when the project changes while it is being written', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const write = fs.writeTextFile.bind(fs);
    let held = false;
    fs.writeTextFile = async (path, text) => {
      if (path === 'projects/a.json.tmp' && !held) {
        held = true;
        await gate;
      }
      return write(path, text);
    };
    store.queueSave(project('a', { name: 'old' }));
    await vi.advanceTimersByTimeAsync(1000);
    store.queueSave(project('a', { name: 'new' }));
    release();
    await settle();
    expect(await reopened(fs, 'a')).toMatchObject({ name: 'old' });
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(await reopened(fs, 'a')).toMatchObject({ name: 'new' });
  });

  it('keeps saving other projects when one has an id that cannot name a file', async () => {
    store.queueSave(project('../escape'));
    store.queueSave(project('index'));
    store.queueSave(project('a'));
    await store.flush();
    expect([...fs.files.keys()].filter((p) => !p.startsWith('projects/index.json'))).toEqual(['projects/a.json']);
    expect((fileOf(fs, INDEX) as { id: string }[]).map((e) => e.id)).toEqual(['a']);
  });

  it('writes pending changes at once when flushed, as a closing window does', async () => {
    store.queueSave(project('a'));
    await store.flush();
    expect(fileOf(fs, 'projects/a.json')).toMatchObject({ id: 'a' });
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(fs.writes('projects/a.json.tmp')).toBe(1);
  });
});

describe('failures and recovery', () => {
  it('keeps what was written when the disk is full, says so with the file and the cause, and writes it all once there is room', async () => {
    store.queueSave(project('a', { name: 'good' }));
    await store.flush();
    fs.failWhen = (c: FsCall) => (c.op === 'writeTextFile' ? new Error(`failed to write /data/${c.path}: No space left on device`) : undefined);
    store.queueSave(project('a', { name: 'lost?' }));
    await store.flush();
    expect(await reopened(fs, 'a')).toMatchObject({ name: 'good' });
    expect(errors).toHaveBeenCalledWith('[Persistence] Failed to persist projects:', expect.any(Error));
    expect(currentNotices()).toContainEqual(
      expect.objectContaining({
        kind: 'error',
        title: 'Autosave failed',
        description: expect.stringMatching(/projects\/a\.json.*: No space left on device$/),
      }),
    );
    fs.failWhen = () => undefined;
    store.queueSave(project('b'));
    await store.flush();
    expect(await reopened(fs, 'a')).toMatchObject({ name: 'lost?' });
    expect(currentNotices().some((n) => n.title === 'Autosave failed')).toBe(false);
  });

  it('does not retry a failed pass on its own', async () => {
    fs.failWhen = (c) => (c.op === 'writeTextFile' ? new Error('read-only') : undefined);
    store.queueSave(project('a'));
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    const attempts = fs.writes('projects/a.json.tmp');
    await vi.advanceTimersByTimeAsync(5000);
    await settle();
    expect(fs.writes('projects/a.json.tmp')).toBe(attempts);
  });

  it('loads a project from its backup when the file is missing or unreadable', async () => {
    await store.init();
    fs.files.set('projects/a.json.bak', JSON.stringify(project('a', { name: 'backup' })));
    expect(await store.loadProject('a')).toMatchObject({ name: 'backup' });
    fs.files.set('projects/a.json', '{"id": "a", trunc');
    expect(await store.loadProject('a')).toMatchObject({ name: 'backup' });
  });

  it('marks a project in the list with the reason when its file and backup are both damaged or gone', async () => {
    await fs.mkdir('projects');
    fs.files.set(
      INDEX,
      JSON.stringify([project('bad'), project('gone'), project('good')].map(({ id, name, createdAt, updatedAt }) => ({ id, name, createdAt, updatedAt }))),
    );
    fs.files.set('projects/bad.json', '{"id": "bad", tru');
    fs.files.set('projects/bad.json.bak', '');
    fs.files.set('projects/good.json', JSON.stringify(project('good')));
    const marks = async () => Object.fromEntries((await store.loadAll()).map((e) => [e.id, e.damaged]));
    expect(await marks()).toEqual({ bad: undefined, gone: 'projects/gone.json and its backup are missing', good: undefined });
    expect(await store.loadProject('bad')).toBeNull();
    expect((await marks()).bad).toMatch(/^projects\/bad\.json and its backup cannot be read: .*JSON/);
    expect(fileOf(fs, INDEX)).not.toContainEqual(expect.objectContaining({ damaged: expect.anything() }));
  });

  it('answers a change that is still waiting to be written instead of the older file', async () => {
    store.queueSave(project('a', { name: 'on disk' }));
    await store.flush();
    store.queueSave(project('a', { name: 'edited' }));
    expect(await store.loadProject('a')).toMatchObject({ name: 'edited' });
  });

  it('answers none and logs for a project without a file, and never reads an id that is no file name', async () => {
    expect(await store.loadProject('missing')).toBeNull();
    expect(errors).toHaveBeenCalledWith('[Persistence] Failed to load project missing:', expect.any(Error));
    fs.files.set('settings.json', JSON.stringify(project('x')));
    expect(await store.loadProject('../settings')).toBeNull();
    expect(fs.calls.some((c) => c.op === 'readTextFile' && c.path.includes('settings'))).toBe(false);
  });

  it('rebuilds an unreadable index from the project files', async () => {
    await fs.mkdir('projects');
    fs.files.set(INDEX, '[{"id": ');
    fs.files.set('projects/b.json', JSON.stringify(project('b', { createdAt: '2024-03-01T00:00:00.000Z' })));
    fs.files.set('projects/a.json', JSON.stringify(project('a', { updatedAt: '2024-04-01T00:00:00.000Z' })));
    fs.files.set('projects/a.json.bak', JSON.stringify(project('a')));
    fs.files.set('projects/broken.json', 'nope');
    expect((await store.loadAll()).map((e) => e.id)).toEqual(['a', 'b']);
    expect(errors).toHaveBeenCalledWith('[Persistence] Failed to parse index file natively, resetting cache:', expect.any(Error));
    store.queueSave(project('c'));
    await store.flush();
    expect((fileOf(fs, INDEX) as { id: string }[]).map((e) => e.id)).toEqual(['a', 'b', 'c']);
  });

  it('lists a project whose file is broken or lost from its backup when the index is rebuilt, and keeps it there', async () => {
    await fs.mkdir('projects');
    fs.files.set(INDEX, 'not json');
    fs.files.set('projects/a.json', JSON.stringify(project('a')).slice(0, 20));
    fs.files.set('projects/a.json.bak', JSON.stringify(project('a', { name: 'from backup' })));
    fs.files.set('projects/b.json.bak', JSON.stringify(project('b', { createdAt: '2024-02-01T00:00:00.000Z' })));
    fs.files.set('projects/c.json.bak', JSON.stringify(project('other')));
    expect((await store.loadAll()).map((e) => [e.id, e.name])).toEqual([
      ['a', 'from backup'],
      ['b', 'Job b'],
    ]);
    expect(await store.loadProject('a')).toMatchObject({ name: 'from backup' });
    store.queueSave(project('d'));
    await store.flush();
    expect((fileOf(fs, INDEX) as { id: string }[]).map((e) => e.id)).toEqual(['a', 'b', 'd']);
  });

  it('adds the projects that a readable index lacks', async () => {
    await fs.mkdir('projects');
    fs.files.set(INDEX, JSON.stringify([{ id: 'a', name: 'Listed', updatedAt: '2024-01-01T00:00:00.000Z' }]));
    fs.files.set('projects/a.json', JSON.stringify(project('a')));
    fs.files.set('projects/b.json', JSON.stringify(project('b', { updatedAt: '2024-05-01T00:00:00.000Z' })));
    expect((await store.loadAll()).map((e) => [e.id, e.name])).toEqual([
      ['b', 'Job b'],
      ['a', 'Listed'],
    ]);
  });

  it('recovers a missing index from the project files', async () => {
    await fs.mkdir('projects');
    fs.files.set('projects/a.json', JSON.stringify(project('a')));
    expect((await store.loadAll()).map((e) => e.id)).toEqual(['a']);
  });

  it('writes no index it could not read first, and initialises again later', async () => {
    await fs.mkdir('projects');
    fs.files.set(INDEX, JSON.stringify([{ id: 'old', name: 'Old' }]));
    fs.failWhen = (c) => (c.op === 'exists' ? new Error('denied') : undefined);
    store.queueSave(project('a'));
    await store.flush();
    expect(errors).toHaveBeenCalledWith('[Persistence] Initialization failed:', expect.any(Error));
    expect(fileOf(fs, INDEX)).toEqual([{ id: 'old', name: 'Old' }]);
    fs.failWhen = () => undefined;
    store.queueSave(project('a'));
    await store.flush();
    expect((fileOf(fs, INDEX) as { id: string }[]).map((e) => e.id)).toEqual(['old', 'a']);
  });
});

describe('a pass stopped at any step', () => {
  const names = (summaries: { id: string }[]) => summaries.map((e) => e.id).sort();

  it('leaves every project whole at its path, and lists exactly the projects that can be loaded after a restart', async () => {
    let step = 0;
    for (let finished = false; !finished; step++) {
      const disk = new MemoryFileSystem();
      const first = new LocalProjectStore(disk, { storage: null });
      first.queueSave(project('old', { name: 'v1' }));
      await first.flush();
      disk.stopAtCall(step);
      first.queueSave(project('old', { name: 'v2' }));
      first.queueSave(project('fresh'));
      await first.flush();
      finished = !disk.stopped;

      const after = disk.restarted();
      for (const path of ['projects/old.json', INDEX]) expect(() => JSON.parse(after.files.get(path)!)).not.toThrow();
      const restarted = new LocalProjectStore(after, { storage: null });
      const freshLoads = (await restarted.loadProject('fresh')) !== null;
      expect(names(await restarted.loadAll())).toEqual(freshLoads ? ['fresh', 'old'] : ['old']);
      expect(['v1', 'v2']).toContain((await restarted.loadProject('old'))!.name);
      if (finished) expect(freshLoads).toBe(true);

      restarted.queueSave(project('next'));
      await restarted.flush();
      expect(names(fileOf(after, INDEX) as { id: string }[])).toEqual(freshLoads ? ['fresh', 'next', 'old'] : ['next', 'old']);
    }
    // A pass writes two projects and the index, each in several steps.
    expect(step).toBeGreaterThan(9);
  });
  it('reads the newest or the version before it when stopped while change files are folded into a base', async () => {
    let step = 0;
    for (let finished = false; !finished; step++) {
      const disk = new MemoryFileSystem();
      const first = new LocalProjectStore(disk, { storage: null });
      for (let i = 0; i < 64; i++) {
        first.queueSave(project('a', { name: `v${i}` }));
        await first.flush();
      }
      disk.stopAtCall(step);
      first.queueSave(project('a', { name: 'v64' }));
      await first.flush();
      finished = !disk.stopped;
      expect(['v63', 'v64']).toContain((await reopened(disk, 'a'))?.name);
      if (finished) expect((await reopened(disk, 'a'))?.name).toBe('v64');
    }
    // The change file, the index, then the new base and the removal of the old change files.
    expect(step).toBeGreaterThan(60);
  });
});

describe('deleteProject', () => {
  it('removes the file, its .tmp and .bak, the index entry and a pending save', async () => {
    store.queueSave(project('a'));
    store.queueSave(project('b'));
    await store.flush();
    store.queueSave(project('a', { name: 'again' }));
    await store.flush();
    store.queueSave(project('a', { name: 'pending' }));
    await store.deleteProject('a');
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect([...fs.files.keys()].filter((p) => p.startsWith('projects/a.'))).toEqual([]);
    expect((fileOf(fs, INDEX) as { id: string }[]).map((e) => e.id)).toEqual(['b']);
  });

  it('stays deleted when it happens while a pass is writing', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const write = fs.writeTextFile.bind(fs);
    fs.writeTextFile = async (path, text) => {
      if (path === 'projects/a.json.tmp') await gate;
      return write(path, text);
    };
    store.queueSave(project('a'));
    store.queueSave(project('b'));
    const pass = store.flush();
    await settle();
    const deletion = store.deleteProject('b');
    release();
    await Promise.all([pass, deletion]);
    expect(fs.files.has('projects/b.json')).toBe(false);
    expect((fileOf(fs, INDEX) as { id: string }[]).map((e) => e.id)).toEqual(['a']);
    expect(await store.loadProject('b')).toBeNull();
  });

  it('logs a failed removal and passes it on to the caller', async () => {
    store.queueSave(project('a'));
    await store.flush();
    fs.remove = async () => {
      throw new Error('permission denied');
    };
    await expect(store.deleteProject('a')).rejects.toThrow('permission denied');
    expect(errors).toHaveBeenCalledWith('[Persistence] Failed to delete project:', expect.any(Error));
  });
});
