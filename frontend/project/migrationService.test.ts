import { LocalProjectStore } from './localProjectStore';
import { MemoryFileSystem } from './memoryFileSystem';
import { LEGACY_KEY, MIGRATION_COMPLETE_KEY, MigrationService, type KeyValueStorage } from './migrationService';

class MemoryStorage implements KeyValueStorage {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

const legacyProject = (id: string, name = `Old ${id}`) => ({
  id,
  name,
  pdfs: [],
  markups: {},
  pageMetadata: {},
  createdAt: '2023-01-01T00:00:00.000Z',
  updatedAt: '2023-06-01T00:00:00.000Z',
});

let fs: MemoryFileSystem;
let storage: MemoryStorage;

beforeEach(async () => {
  fs = new MemoryFileSystem();
  await fs.mkdir('projects');
  storage = new MemoryStorage();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('MigrationService', () => {
  it('writes one file per legacy project and an index, then removes the legacy key', async () => {
    storage.setItem(LEGACY_KEY, JSON.stringify({ a: legacyProject('a'), b: legacyProject('b') }));
    expect(await MigrationService.runIfNeeded(fs, storage)).toBe(true);
    expect(fs.files.get('projects/a.json')).toBe(JSON.stringify(legacyProject('a'), null, 2));
    expect(JSON.parse(fs.files.get('projects/index.json')!)).toEqual([
      { id: 'a', name: 'Old a', updatedAt: '2023-06-01T00:00:00.000Z', createdAt: '2023-01-01T00:00:00.000Z' },
      { id: 'b', name: 'Old b', updatedAt: '2023-06-01T00:00:00.000Z', createdAt: '2023-01-01T00:00:00.000Z' },
    ]);
    expect(storage.getItem(LEGACY_KEY)).toBeNull();
    expect(storage.getItem(MIGRATION_COMPLETE_KEY)).toBe('true');
  });

  it('adds only the legacy projects that the store lacks to an existing index', async () => {
    const kept = JSON.stringify({ ...legacyProject('a'), name: 'newer in the store' });
    fs.files.set('projects/a.json', kept);
    fs.files.set('projects/index.json', JSON.stringify([{ id: 'a', name: 'newer in the store' }]));
    storage.setItem(LEGACY_KEY, JSON.stringify({ a: legacyProject('a'), b: legacyProject('b') }));
    expect(await MigrationService.runIfNeeded(fs, storage)).toBe(true);
    expect(fs.files.get('projects/a.json')).toBe(kept);
    expect(JSON.parse(fs.files.get('projects/index.json')!).map((e: { id: string }) => e.id)).toEqual(['a', 'b']);
    expect(fs.files.has('projects/b.json')).toBe(true);
  });

  it('removes the legacy key without writing when everything is already stored', async () => {
    fs.files.set('projects/a.json', JSON.stringify(legacyProject('a')));
    fs.files.set('projects/index.json', JSON.stringify([{ id: 'a', name: 'Old a' }]));
    storage.setItem(LEGACY_KEY, JSON.stringify({ a: legacyProject('a') }));
    expect(await MigrationService.runIfNeeded(fs, storage)).toBe(true);
    expect(fs.calls.filter((c) => c.op === 'writeTextFile' || c.op === 'rename')).toEqual([]);
    expect(storage.getItem(LEGACY_KEY)).toBeNull();
  });

  it('keeps the legacy key for the next start when the migration fails', async () => {
    storage.setItem(LEGACY_KEY, '{"a": ');
    expect(await MigrationService.runIfNeeded(fs, storage)).toBe(false);
    expect(console.error).toHaveBeenCalledWith('[MigrationService] Migration failed:', expect.any(SyntaxError));
    expect(storage.getItem(LEGACY_KEY)).toBe('{"a": ');
    expect(storage.getItem(MIGRATION_COMPLETE_KEY)).toBeNull();
  });

  it('marks the migration done without work when there is nothing to migrate, and runs once', async () => {
    expect(await MigrationService.runIfNeeded(fs, storage)).toBe(false);
    expect(storage.getItem(MIGRATION_COMPLETE_KEY)).toBe('true');
    storage.setItem(LEGACY_KEY, JSON.stringify({ a: legacyProject('a') }));
    expect(await MigrationService.runIfNeeded(fs, storage)).toBe(false);
    expect(fs.files.size).toBe(0);
  });

  it('never lets a legacy key name a file outside the store', async () => {
    storage.setItem(LEGACY_KEY, JSON.stringify({ '../settings': legacyProject('../settings') }));
    expect(await MigrationService.runIfNeeded(fs, storage)).toBe(true);
    const names = [...fs.files.keys()];
    expect(names.every((p) => p.startsWith('projects/'))).toBe(true);
    const [entry] = JSON.parse(fs.files.get('projects/index.json')!);
    expect(JSON.parse(fs.files.get(`projects/${entry.id}.json`)!).id).toBe(entry.id);
  });

  it('runs when the store starts, so migrated projects are listed', async () => {
    storage.setItem(LEGACY_KEY, JSON.stringify({ a: legacyProject('a') }));
    const store = new LocalProjectStore(fs, { storage });
    expect((await store.loadAll()).map((e) => e.id)).toEqual(['a']);
    expect(await store.loadProject('a')).toMatchObject({ name: 'Old a' });
  });
});
