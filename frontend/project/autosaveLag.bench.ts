// Placing one count until it is in the store's files, as projects grow. A
// change waits at most MAX_WAIT_MS (1 s) before its pass starts, so the pass
// itself must stay under a second for the 2 s bound. Reference: the same
// project written whole as one file, as each pass did before. Both write to
// memory: over the shell's channel each character written costs again.
import { bench, describe } from 'vitest';
import { LocalProjectStore, MAX_WAIT_MS } from './localProjectStore';
import type { Markup } from './markupTypes';
import { MemoryFileSystem } from './memoryFileSystem';
import type { Project } from './projectTypes';

function count(i: number): Markup {
  const x = (i % 200) * 20;
  const y = Math.floor(i / 200) * 20;
  return {
    id: `m${i}`,
    type: 'count',
    pageId: 'doc:0',
    paths: [[{ x, y }]],
    properties: { name: 'Outlet', color: '#e11d48', unit: 'ea', unitCost: 12.5, group: 'Electrical', count: 1 },
  };
}

function projectWith(markups: number): Project {
  return {
    id: `p${markups}`,
    name: 'Takeoff',
    pdfs: [],
    markups: { 'doc:0': Array.from({ length: markups }, (_, i) => count(i)) },
    pageMetadata: {},
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
  };
}

for (const markups of [100, 20_000, 50_000]) {
  describe(`one count placed on a page of ${markups} markups (pass < ${MAX_WAIT_MS} ms)`, async () => {
    const fs = new MemoryFileSystem();
    const store = new LocalProjectStore(fs, { storage: null });
    let project = projectWith(markups);
    store.queueSave(project);
    await store.flush();
    let next = markups;

    bench('change written: the pass after the wait', async () => {
      const list = project.markups['doc:0'];
      project = { ...project, updatedAt: new Date().toISOString(), markups: { 'doc:0': [...list, count(next++)] } };
      store.queueSave(project);
      // The pass alone: folding change files into a base runs beside the passes.
      await store.persist();
    });

    bench('reference: the whole project written as one file', async () => {
      await fs.writeTextFile('projects/whole.json', JSON.stringify(project));
    });
  });
}
