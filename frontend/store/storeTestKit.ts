// A store with recording doubles for the store's tests; the core answers
// true to every command unless the test hands in its own (`fakeCore`).
import { fakeCore } from '../platform/coreTestKit';
import type { Project } from '../project/projectTypes';
import { createAppStore } from './appStore';
import type { Markup, Point } from '../model/markup';
import { MarkupDirtyTracker, MarkupIndexSync } from './markupIndexSync';
import type { StoreServices } from './services';
import { UndoHistory } from './undoHistory';

export function testServices(over: Partial<StoreServices> = {}): StoreServices {
  const core = over.core ?? fakeCore(async () => true);
  return {
    core,
    history: new UndoHistory(),
    persistence: {
      queueSave: vi.fn(),
      loadAll: vi.fn(async () => []),
      loadProject: vi.fn(async () => null),
      deleteProject: vi.fn(async () => {}),
    },
    sync: new MarkupIndexSync(core),
    dirty: new MarkupDirtyTracker(),
    notify: { info: vi.fn(), warning: vi.fn(), error: vi.fn() },
    storage: null,
    ...over,
  };
}

export function testStore(over: Partial<StoreServices> = {}) {
  const services = testServices(over);
  return { store: createAppStore(services), services };
}

export const pt = (x: number, y: number): Point => ({ x, y });

export const rect = (x: number, y: number, w: number, h: number): Point[] => [pt(x, y), pt(x + w, y), pt(x + w, y + h), pt(x, y + h)];

export function markup(id: string, over: Partial<Markup> = {}): Markup {
  return { id, type: 'linear', pageId: 'doc:0', paths: [[pt(0, 0), pt(10, 0)]], properties: { value: 10 }, ...over };
}

export function projectWith(markups: Record<string, Markup[]>, over: Partial<Project> = {}): Project {
  return {
    id: 'proj',
    name: 'Job',
    pdfs: [{ id: 'doc', name: 'plan.pdf', pageCount: 3, url: '', fileSize: 0, path: '/plan.pdf' }],
    markups,
    pageMetadata: {},
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
    ...over,
  };
}
