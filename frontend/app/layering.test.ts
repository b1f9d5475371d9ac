// The folders of the interface as layers: each may import only the folders
// its row names, so that a change to a formula or a unit cannot reach up into
// the views, and app/, the window itself, stays on top where nothing below
// reaches it.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const views = ['ui', 'store', 'model', 'project', 'platform'];

/** What each folder may import besides itself, from the bottom up. */
const ALLOWED: Record<string, readonly string[]> = {
  platform: [],
  project: ['platform'],
  model: ['project'],
  store: ['model', 'project', 'platform'],
  ui: ['store', 'model', 'project', 'platform'],
  scale: views,
  items: views,
  text: views,
  panels: views,
  tools: views,
  estimate: ['panels', ...views],
  canvas: ['panels', 'scale', 'tools', ...views],
  app: ['canvas', 'estimate', 'tools', 'panels', 'text', 'items', 'scale', ...views],
};

/**
 * Modules that import nothing and that every folder may import: the
 * rectangle and the units with their factors are the vocabulary of the page,
 * spoken down to platform/'s page addresses. A module that imports nothing
 * closes no loop, so each must stay a leaf.
 */
const SHARED_LEAVES: readonly string[] = ['project/rect', 'model/units'];

/** Tests and the tools' replay kit drive the whole window (its key dispatcher, its panels) on purpose. */
const drivesTheWindow = (file: string) => /\.(test|bench)\.tsx?$/.test(file) || /TestKit\.tsx?$/.test(file) || file.endsWith(join('tools', 'harness.ts'));

function sources(dir: string, out: string[] = []): string[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === 'node_modules' || entry.name === 'dist' || entry.name.startsWith('.')) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sources(path, out);
    else if (/\.tsx?$/.test(entry.name)) out.push(path);
  }
  return out;
}

/**
 * Every relative module a source names: `import … from`, `export … from`, a
 * bare `import '…'` for its side effects and `import('…')`, in any of the three
 * quotes.
 */
function importsOf(file: string, text: string): string[] {
  const forms = /\b(?:from|import)\s*\(?\s*(['"`])(\.{1,2}\/(?:(?!\1).)+)\1/g;
  return [...text.matchAll(forms)].map((m) => resolve(dirname(file), m[2]));
}

/** Module paths relative to the interface's root, each with the paths it imports. */
type ImportGraph = Map<string, string[]>;

/** The graph of sources given as text, each keyed by its path relative to the root. */
function graphOfSources(texts: Iterable<[string, string]>): ImportGraph {
  const graph: ImportGraph = new Map();
  for (const [path, text] of texts) {
    const targets = importsOf(join(root, path), text).filter((t) => t.startsWith(root + sep));
    graph.set(
      path,
      targets.map((t) => relative(root, t)),
    );
  }
  return graph;
}

function graphOfTree(): ImportGraph {
  // Files at the root (the build's configuration) belong to no folder.
  const modules = sources(root).filter((f) => dirname(f) !== root && !drivesTheWindow(f));
  return graphOfSources(modules.map((f) => [relative(root, f), readFileSync(f, 'utf8')]));
}

const folderOf = (path: string) => path.split(/[\\/]/)[0];
const moduleOf = (path: string) => path.replace(/\.tsx?$/, '');

/**
 * Every import against the table, as "from -> to"; a folder the table does not
 * know, and a shared leaf that imports, are findings too.
 */
function layeringFaults(graph: ImportGraph, allowed: Record<string, readonly string[]>, leaves = SHARED_LEAVES): string[] {
  const faults: string[] = [];
  for (const [from, targets] of graph) {
    if (leaves.includes(moduleOf(from))) {
      faults.push(...targets.map((to) => `${from} -> ${to}: a shared leaf imports nothing`));
      continue;
    }
    const folder = folderOf(from);
    const rule = allowed[folder];
    if (!rule) {
      faults.push(`${from}: folder ${folder} has no row in the table`);
      continue;
    }
    for (const to of targets) {
      const target = folderOf(to);
      if (target !== folder && !rule.includes(target) && !leaves.includes(moduleOf(to))) faults.push(`${from} -> ${to}`);
    }
  }
  return faults;
}

/** Folders that the table lets import each other, directly or around a loop. */
function tableCycles(allowed: Record<string, readonly string[]>): string[] {
  const reaches = (from: string, to: string, seen = new Set<string>()): boolean =>
    (allowed[from] ?? []).some((next) => next === to || (!seen.has(next) && (seen.add(next), reaches(next, to, seen))));
  return Object.keys(allowed).filter((folder) => reaches(folder, folder));
}

describe('the interface layers', () => {
  it('has no module below app/ that imports app/', () => {
    const graph = graphOfTree();
    expect(graph.size).toBeGreaterThan(100);
    const upward = [...graph].flatMap(([from, targets]) => (folderOf(from) === 'app' ? [] : targets.filter((t) => folderOf(t) === 'app').map((t) => `${from} -> ${t}`)));
    expect(upward).toEqual([]);
  });

  it('the table itself runs one way', () => {
    expect(tableCycles(ALLOWED)).toEqual([]);
  });

  it('finds an import against the table, and a folder it does not know', () => {
    const planted: ImportGraph = new Map([
      ['model/scaleMath.ts', ['project/projectTypes.ts']],
      ['model/formula.ts', ['store/appStore.ts', 'model/scaleMath.ts']],
      ['store/appStore.ts', ['model/formula.ts', 'platform/ipc.ts']],
      ['platform/ipc.ts', ['app/App.tsx']],
      ['widgets/Button.tsx', []],
    ]);
    expect(layeringFaults(planted, ALLOWED)).toEqual([
      'model/formula.ts -> store/appStore.ts',
      'platform/ipc.ts -> app/App.tsx',
      'widgets/Button.tsx: folder widgets has no row in the table',
    ]);
    expect(tableCycles({ ...ALLOWED, model: ['project', 'store'] })).toContain('model');
  });

  it('lets every folder import a shared leaf, and nothing else of its folder', () => {
    const planted: ImportGraph = new Map([
      ['platform/pageAddresses.ts', ['project/rect', 'model/units', 'project/projectTypes']],
      ['model/units.ts', ['project/rect']],
      ['project/rect.ts', []],
    ]);
    expect(layeringFaults(planted, ALLOWED)).toEqual([
      'platform/pageAddresses.ts -> project/projectTypes',
      'model/units.ts -> project/rect: a shared leaf imports nothing',
    ]);
  });

  it('reads an upward import in every form it can be written', () => {
    const planted = [
      "import { App } from '../app/App';",
      'import { App } from "../app/App";',
      'import type { Theme } from "../app/theme";',
      "export { shortcuts } from '../app/actions/registry';",
      'export * from "../app/help/helpContent";',
      "import '../app/styles.css';",
      'import "../app/layout/Sidebar";',
      "const lazy = () => import('../app/help/HelpGuide');",
      'const other = () => import ( "../app/actions/cancel" );',
      'const late = () => import(`../app/menus`);',
      'import {',
      '  thing,',
      '} from "../app/layout/Toolbar";',
      "import { formula } from './formula';",
      "import { create } from 'zustand';",
    ].join('\n');
    expect(layeringFaults(graphOfSources([['model/planted.ts', planted]]), ALLOWED)).toEqual([
      'model/planted.ts -> app/App',
      'model/planted.ts -> app/App',
      'model/planted.ts -> app/theme',
      'model/planted.ts -> app/actions/registry',
      'model/planted.ts -> app/help/helpContent',
      'model/planted.ts -> app/styles.css',
      'model/planted.ts -> app/layout/Sidebar',
      'model/planted.ts -> app/help/HelpGuide',
      'model/planted.ts -> app/actions/cancel',
      'model/planted.ts -> app/menus',
      'model/planted.ts -> app/layout/Toolbar',
    ]);
  });

  it('has no import against the table', () => {
    expect(layeringFaults(graphOfTree(), ALLOWED)).toEqual([]);
  });
});
