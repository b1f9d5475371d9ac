// The local store keeps each project as a base file plus small change files
// written after it, so that a write costs what changed, not the project.
// Records replace whole members and whole markups by id, so replaying one
// twice gives the same project.
import type { Markup } from './markupTypes';
import type { Project } from './projectTypes';

/** Where a base file stands in its chain of change files. */
export interface LogPosition {
  epoch: string;
  seq: number;
}

export type PageChange = { put: Markup[]; del: string[] } | { all: Markup[] } | null;

export interface ChangeRecord extends LogPosition {
  set?: Record<string, unknown>;
  unset?: string[];
  pages?: Record<string, PageChange>;
}

/** The member of a base file that holds its position; never part of the project. */
const POSITION_KEY = 'storeLog';

/** "<id>.json.<epoch>.<seq>.log" */
export function changeFileName(id: string, at: LogPosition): string {
  return `${id}.json.${at.epoch}.${at.seq}.log`;
}

export function parseChangeFileName(name: string): ({ id: string } & LogPosition) | null {
  const match = /^(.+)\.json\.([a-z0-9]{1,16})\.(\d{1,9})\.log$/.exec(name);
  return match ? { id: match[1], epoch: match[2], seq: Number(match[3]) } : null;
}

export function newEpoch(): string {
  return Math.floor(Math.random() * 36 ** 8)
    .toString(36)
    .padStart(8, '0');
}

/** A shape still being drawn has no paths yet; it is never stored. */
export function isStorableMarkup(markup: Markup | null | undefined): boolean {
  return typeof markup === 'object' && markup !== null && Array.isArray(markup.paths) && markup.paths.some((path) => Array.isArray(path) && path.length > 0);
}

export function withStorableMarkups(project: Project): Project {
  const markups: Project['markups'] = {};
  for (const [pageId, list] of Object.entries(project.markups ?? {})) {
    markups[pageId] = Array.isArray(list) ? list.filter(isStorableMarkup) : [];
  }
  return { ...project, markups };
}

/** The text of a base file: the project without unstorable markups, and its position. */
export function baseText(project: Project, at: LogPosition): string {
  return JSON.stringify({ ...withStorableMarkups(project), [POSITION_KEY]: at });
}

/** A parsed base file split into the project value and its position (none for files of earlier versions). */
export function splitBase(value: unknown): { value: unknown; at: LogPosition | null } {
  if (typeof value !== 'object' || value === null || !(POSITION_KEY in value)) return { value, at: null };
  const { [POSITION_KEY]: at, ...rest } = value as Record<string, unknown>;
  return { value: rest, at: isPosition(at) ? at : null };
}

function isPosition(value: unknown): value is LogPosition {
  const v = value as LogPosition | null;
  return typeof v === 'object' && v !== null && typeof v.epoch === 'string' && Number.isInteger(v.seq);
}

/** What turns `before` into `after`, or null when nothing stored changed. */
export function diffProjects(before: Project, after: Project, at: LogPosition): ChangeRecord | null {
  const record: ChangeRecord = { ...at };
  const set: Record<string, unknown> = {};
  const unset: string[] = [];
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (key === 'markups' || before[key] === after[key]) continue;
    if (key in after) set[key] = after[key];
    else unset.push(key);
  }
  if (Object.keys(set).length > 0) record.set = set;
  if (unset.length > 0) record.unset = unset;
  const pages = diffMarkups(before.markups ?? {}, after.markups ?? {});
  if (pages) record.pages = pages;
  return record.set || record.unset || record.pages ? record : null;
}

function diffMarkups(before: Project['markups'], after: Project['markups']): Record<string, PageChange> | null {
  if (before === after) return null;
  const pages: Record<string, PageChange> = {};
  let changed = false;
  for (const pageId of new Set([...Object.keys(before), ...Object.keys(after)])) {
    const old = before[pageId];
    const now = after[pageId];
    if (old === now) continue;
    const change = now === undefined ? null : diffPage(Array.isArray(old) ? old : [], Array.isArray(now) ? now : []);
    if (change && 'put' in change && change.put.length === 0 && change.del.length === 0) continue;
    pages[pageId] = change;
    changed = true;
  }
  return changed ? pages : null;
}

/**
 * The markups put and removed when the list kept its order (new markups at
 * its end), else the whole list.
 */
function diffPage(old: readonly Markup[], now: readonly Markup[]): PageChange {
  const appended = appendedTo(old, now);
  if (appended) return { put: appended.filter(isStorableMarkup), del: [] };
  const whole = { all: now.filter(isStorableMarkup) };
  const oldAt = new Map<string, number>();
  old.forEach((m, i) => oldAt.set(m?.id, i));
  if (oldAt.size !== old.length) return whole;
  const nowIds = new Set<string>();
  const put: Markup[] = [];
  const del: string[] = [];
  let lastOld = -1;
  let sawNew = false;
  for (const markup of now) {
    if (typeof markup?.id !== 'string' || nowIds.has(markup.id)) return whole;
    nowIds.add(markup.id);
    const at = oldAt.get(markup.id);
    if (at === undefined) {
      sawNew = true;
      if (isStorableMarkup(markup)) put.push(markup);
      continue;
    }
    if (sawNew || at < lastOld) return whole;
    lastOld = at;
    if (old[at] === markup) continue;
    if (isStorableMarkup(markup)) put.push(markup);
    else del.push(markup.id);
  }
  for (const markup of old) if (!nowIds.has(markup.id)) del.push(markup.id);
  return put.length + del.length >= now.length && now.length > 0 ? whole : { put, del };
}

/** The markups added at the end when the list kept every earlier one as it was, else null. */
function appendedTo(old: readonly Markup[], now: readonly Markup[]): Markup[] | null {
  if (now.length < old.length) return null;
  for (let i = 0; i < old.length; i++) if (old[i] !== now[i]) return null;
  const ids = new Set(old.map((m) => m?.id));
  const added = now.slice(old.length);
  return added.every((m) => typeof m?.id === 'string' && !ids.has(m.id)) ? added : null;
}

/** The project with one record applied; `project` is not changed. */
export function applyRecord(project: Project, record: ChangeRecord): Project {
  const next: Project = { ...project, ...(record.set ?? {}) };
  for (const key of record.unset ?? []) delete next[key];
  if (record.pages) {
    const markups = { ...(project.markups ?? {}) };
    for (const [pageId, change] of Object.entries(record.pages)) {
      if (change === null) delete markups[pageId];
      else markups[pageId] = applyPageChange(markups[pageId] ?? [], change);
    }
    next.markups = markups;
  }
  return next;
}

function applyPageChange(list: readonly Markup[], change: Exclude<PageChange, null>): Markup[] {
  if ('all' in change) return Array.isArray(change.all) ? [...change.all] : [];
  const removed = new Set(change.del ?? []);
  const result = list.filter((m) => !removed.has(m.id));
  const at = new Map(result.map((m, i) => [m.id, i]));
  for (const markup of change.put ?? []) {
    const i = at.get(markup.id);
    if (i === undefined) {
      at.set(markup.id, result.length);
      result.push(markup);
    } else result[i] = markup;
  }
  return result;
}

export function parseRecord(text: string): ChangeRecord {
  const value: unknown = JSON.parse(text);
  if (!isPosition(value)) throw new Error('not a change record');
  return value as ChangeRecord;
}
