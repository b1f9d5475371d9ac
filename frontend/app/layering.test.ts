// app/ is the top of the interface: the folders below it (the store, the
// canvas, the tools, the panels, the platform services) must not reach up
// into it, or a change to the window's layout ripples into the model.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const app = join(root, 'app');

/** Tests and the tools' replay kit drive the whole window (its key dispatcher, its panels) on purpose. */
const drivesTheWindow = (file: string) => /\.test\.tsx?$/.test(file) || file.endsWith(join('tools', 'harness.ts'));

function sources(dir: string, out: string[] = []): string[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === 'node_modules' || entry.name === 'dist' || entry.name.startsWith('.')) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sources(path, out);
    else if (/\.tsx?$/.test(entry.name)) out.push(path);
  }
  return out;
}

function importsOf(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(/(?:from|import)\s*\(?\s*'(\.{1,2}\/[^']+)'/g)].map((m) => resolve(dirname(file), m[1]));
}

describe('the interface layers', () => {
  it('has no module below app/ that imports app/', () => {
    const below = sources(root).filter((f) => !f.startsWith(app + '/') && !drivesTheWindow(f));
    expect(below.length).toBeGreaterThan(100);
    const upward = below.flatMap((f) => importsOf(f).filter((target) => target.startsWith(app + '/')).map((target) => `${relative(root, f)} -> ${relative(root, target)}`));
    expect(upward).toEqual([]);
  });
});
