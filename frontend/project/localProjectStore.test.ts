import { LocalProjectStore } from './localProjectStore';
import { MemoryFileSystem } from './memoryFileSystem';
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
  it('coalesces two edits 500 ms apart into one project write and one index write a second after the last', async () => {
    store.queueSave(project('a', { name: 'first' }));
    await vi.advanceTimersByTimeAsync(500);
    store.queueSave(project('a', { name: 'second' }));
    await vi.advanceTimersByTimeAsync(999);
    await settle();
    expect(fs.files.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(fs.writes('projects/a.json.tmp')).toBe(1);
    expect(fs.writes(INDEX + '.tmp')).toBe(1);
    expect(fileOf(fs, 'projects/a.json')).toMatchObject({ name: 'second' });
    expect(fileOf(fs, INDEX)).toEqual([
      { id: 'a', name: 'second', updatedAt: '2024-01-01T00:00:00.000Z', createdAt: '2024-01-01T00:00:00.000Z' },
    ]);
  });

  it('replaces a file through .tmp and keeps the previous version as .bak', async () => {
    for (const name of ['v1', 'v2', 'v3']) {
      store.queueSave(project('a', { name }));
      await vi.advanceTimersByTimeAsync(1000);
      await settle();
    }
    expect(fileOf(fs, 'projects/a.json')).toMatchObject({ name: 'v3' });
    expect(fileOf(fs, 'projects/a.json.bak')).toMatchObject({ name: 'v2' });
    expect(fs.files.has('projects/a.json.tmp')).toBe(false);
    const lastWrite = fs.calls.map((c) => `${c.op} ${c.path}`).lastIndexOf('writeTextFile projects/a.json.tmp');
    // The old file is copied, never moved: the path holds a whole project throughout.
    expect(fs.calls.slice(lastWrite).filter((c) => c.op !== 'exists').slice(0, 4)).toEqual([
      { op: 'writeTextFile', path: 'projects/a.json.tmp' },
      { op: 'readTextFile', path: 'projects/a.json' },
      { op: 'writeTextFile', path: 'projects/a.json.bak' },
      { op: 'rename', path: 'projects/a.json.tmp', to: 'projects/a.json' },
    ]);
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
    expect(fileOf(fs, 'projects/a.json')).toMatchObject({ name: 'old' });
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(fileOf(fs, 'projects/a.json')).toMatchObject({ name: 'new' });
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
  it('keeps the old file when the final rename fails and writes the project with the next change', async () => {
    store.queueSave(project('a', { name: 'good' }));
    await store.flush();
    fs.failWhen = (c) => (c.op === 'rename' && c.path === 'projects/a.json.tmp' ? new Error('disk full') : undefined);
    store.queueSave(project('a', { name: 'lost?' }));
    await store.flush();
    expect(fileOf(fs, 'projects/a.json')).toMatchObject({ name: 'good' });
    expect(errors).toHaveBeenCalledWith('[Persistence] Failed to persist projects:', expect.any(Error));
    fs.failWhen = () => undefined;
    store.queueSave(project('b'));
    await store.flush();
    expect(fileOf(fs, 'projects/a.json')).toMatchObject({ name: 'lost?' });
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
    expect(errors).toHaveBeenCalledWith(
      '[Persistence] Failed to parse index file natively, resetting cache:',
      expect.any(Error),
    );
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
