// A project as the local store keeps it: the base file "<id>.json" (or its
// backup) with the change files written after it, replayed in order.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return undefined;
  }
}

function applyPage(list, change) {
  if ('all' in change) return change.all;
  const removed = new Set(change.del);
  const result = list.filter((m) => !removed.has(m.id));
  for (const markup of change.put) {
    const at = result.findIndex((m) => m.id === markup.id);
    if (at >= 0) result[at] = markup;
    else result.push(markup);
  }
  return result;
}

/** The stored project of `id` under the store's folder, or undefined while it has none. */
export function readStoredProject(projectsDir, id) {
  const base = readJson(path.join(projectsDir, `${id}.json`)) ?? readJson(path.join(projectsDir, `${id}.json.bak`));
  if (!base) return undefined;
  const { storeLog, ...project } = base;
  if (!storeLog) return project;
  const changes = new Map();
  for (const name of readdirSync(projectsDir)) {
    const match = /^(.+)\.json\.([a-z0-9]+)\.(\d+)\.log$/.exec(name);
    if (match && match[1] === id && match[2] === storeLog.epoch) changes.set(Number(match[3]), name);
  }
  for (let seq = storeLog.seq + 1; changes.has(seq); seq++) {
    const record = readJson(path.join(projectsDir, changes.get(seq)));
    if (!record) break;
    Object.assign(project, record.set ?? {});
    for (const key of record.unset ?? []) delete project[key];
    for (const [pageId, change] of Object.entries(record.pages ?? {})) {
      if (change === null) delete project.markups[pageId];
      else project.markups[pageId] = applyPage(project.markups[pageId] ?? [], change);
    }
  }
  return project;
}
