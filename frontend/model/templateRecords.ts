// Item templates as records: checking a template read from outside, copying
// it into our own shape, merging the sources and listing categories.

export interface ItemTemplate {
  id: string;
  name: string;
  description?: string;
  toolType: string;
  properties: Record<string, unknown>;
  source?: string;
  category?: string;
}

const TEMPLATE_TOOL_TYPES = ['area', 'linear', 'segment', 'count'] as const;
const GENERAL_CATEGORY = 'General';
export const ALL_CATEGORIES = 'All';

// Results of measuring one markup: they never travel with a template.
const MEASUREMENT_KEYS = ['recordingGroupId', 'holeIndices', 'value', 'count', 'hidden'];
// Keys that reach an object's prototype when assigned or patched.
const PROTOTYPE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
/** How deep a template's properties may nest: far more than any item needs, and safe to copy and write. */
export const MAX_PROPERTIES_DEPTH = 32;

type Json = Record<string, unknown>;

function isObject(v: unknown): v is Json {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

function optionalText(v: unknown): boolean {
  return v === undefined || typeof v === 'string';
}

function variableProblem(v: unknown, at: number): string | null {
  if (!isObject(v)) return `variable ${at} is not an object`;
  if (typeof v.name !== 'string') return `variable ${at} has no name`;
  if (!isFiniteNumber(v.value)) return `variable "${v.name}" has no numeric value`;
  if (!optionalText(v.id) || !optionalText(v.unit)) return `variable "${v.name}" has an id or unit that is not text`;
  return null;
}

function subItemProblem(v: unknown, at: number): string | null {
  if (!isObject(v)) return `sub-item ${at} is not an object`;
  if (typeof v.name !== 'string') return `sub-item ${at} has no name`;
  if (!optionalText(v.quantityFormula)) return `sub-item "${v.name}" has a formula that is not text`;
  if (v.unitPrice !== undefined && !isFiniteNumber(v.unitPrice)) return `sub-item "${v.name}" has a price that is not a number`;
  if (!optionalText(v.id) || !optionalText(v.unit)) return `sub-item "${v.name}" has an id or unit that is not text`;
  return null;
}

function listProblem(list: unknown, label: string, problem: (v: unknown, at: number) => string | null): string | null {
  if (list === undefined) return null;
  if (!Array.isArray(list)) return `${label} is not a list`;
  for (const [i, v] of list.entries()) {
    const found = problem(v, i + 1);
    if (found) return found;
  }
  return null;
}

/** True when lists and objects in `value` nest deeper than `limit` levels. */
function nestedDeeperThan(value: unknown, limit: number): boolean {
  if (typeof value !== 'object' || value === null) return false;
  if (limit === 0) return true;
  return Object.values(value).some((child) => nestedDeeperThan(child, limit - 1));
}

function propertiesProblem(p: Json): string | null {
  const tooDeep = propertiesDepthProblem(p);
  if (tooDeep) return tooDeep;
  if (p.unitCost !== undefined && !isFiniteNumber(p.unitCost)) return 'unitCost is not a number';
  if (!optionalText(p.formula)) return 'formula is not text';
  return listProblem(p.variables, 'variables', variableProblem) ?? listProblem(p.subItems, 'subItems', subItemProblem);
}

/** Why a template read from a file or the catalogue cannot be used, or null. */
export function templateProblem(value: unknown): string | null {
  if (!isObject(value)) return 'not an object';
  if (typeof value.id !== 'string' || value.id === '') return 'no id';
  if (typeof value.name !== 'string') return 'no name';
  if (typeof value.toolType !== 'string' || !(TEMPLATE_TOOL_TYPES as readonly string[]).includes(value.toolType))
    return `tool type ${JSON.stringify(value.toolType)} is not one of ${TEMPLATE_TOOL_TYPES.join(', ')}`;
  if (!isObject(value.properties)) return 'properties is not an object';
  if (!optionalText(value.description)) return 'description is not text';
  return propertiesProblem(value.properties);
}

/** Plain data all the way down, without the keys that reach a prototype. */
function plainCopy(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(plainCopy);
  if (!isObject(value)) return value;
  const copy: Json = {};
  for (const [key, v] of Object.entries(value)) if (!PROTOTYPE_KEYS.has(key)) copy[key] = plainCopy(v);
  return copy;
}

/** Why properties cannot become a template's, or null. */
export function propertiesDepthProblem(properties: Json): string | null {
  return nestedDeeperThan(properties, MAX_PROPERTIES_DEPTH) ? `properties nest deeper than ${MAX_PROPERTIES_DEPTH} levels` : null;
}

/** A plain-data copy of the properties without measured results. */
export function templateProperties(properties: Json): Json {
  const copy = plainCopy(properties) as Json;
  for (const key of MEASUREMENT_KEYS) delete copy[key];
  return copy;
}

export function categoryOf(properties: Json): string {
  return typeof properties.group === 'string' && properties.group !== '' ? properties.group : GENERAL_CATEGORY;
}

/** A template in our own shape, copied from a record that passed `templateProblem`. */
/** What a card's badge and the sidebar's counts call each source: a template of the user's own is neither built in nor from the cloud. */
export const SOURCE_LABELS = [
  ['bundled', 'Built-in'],
  ['remote', 'Cloud'],
  ['user', 'Custom'],
] as const;

export function sourceLabel(source: string | undefined): string {
  return SOURCE_LABELS.find(([s]) => s === source)?.[1] ?? 'Cloud';
}

export function copyTemplate(value: Json, source: string, category?: string): ItemTemplate {
  const properties = templateProperties(value.properties as Json);
  return {
    id: value.id as string,
    name: value.name as string,
    ...(typeof value.description === 'string' ? { description: value.description } : {}),
    toolType: value.toolType as string,
    properties,
    source,
    category: category ?? categoryOf(properties),
  };
}

/**
 * Merges lists by id, in order: a later template with an id already present
 * takes the earlier one's place; new ids are appended.
 */
export function mergeById<T extends { id: string }>(...lists: readonly (readonly T[])[]): T[] {
  const merged: T[] = [];
  const at = new Map<string, number>();
  for (const list of lists) {
    for (const item of list) {
      const index = at.get(item.id);
      if (index === undefined) {
        at.set(item.id, merged.length);
        merged.push(item);
      } else merged[index] = item;
    }
  }
  return merged;
}

export function withoutSource(template: ItemTemplate): Omit<ItemTemplate, 'source'> {
  const { source: _source, ...rest } = template;
  return rest;
}

export function exportFileName(name: string): string {
  return `${name.replace(/[^A-Za-z0-9]/g, '_').toLowerCase()}.template.json`;
}

export type TemplateFileResult = { template: ItemTemplate } | { error: 'parse' | 'shape'; reason: string };

/** A template file as the user chose it for import; it becomes a user template. */
export function readTemplateFile(text: string): TemplateFileResult {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return { error: 'parse', reason: error instanceof Error ? error.message : String(error) };
  }
  const problem = templateProblem(value);
  if (problem) return { error: 'shape', reason: problem };
  return { template: copyTemplate(value as Json, 'user') };
}

export interface CategoryCount {
  category: string;
  count: number;
}

/** "All", then each category in ascending order, with how many templates each holds. */
export function listCategories(templates: readonly ItemTemplate[]): CategoryCount[] {
  const counts = new Map<string, number>();
  for (const t of templates) {
    const category = t.category || GENERAL_CATEGORY;
    counts.set(category, (counts.get(category) ?? 0) + 1);
  }
  const names = [...new Set(templates.map((t) => t.category).filter((c): c is string => !!c))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [{ category: ALL_CATEGORIES, count: templates.length }, ...names.map((category) => ({ category, count: counts.get(category) ?? 0 }))];
}

export interface TemplateFilter {
  category: string;
  applyToolType: string | null;
  search: string;
}

export function filterTemplates(templates: readonly ItemTemplate[], { category, applyToolType, search }: TemplateFilter): ItemTemplate[] {
  const needle = search.toLowerCase();
  const matches = (t: ItemTemplate) => [t.name, t.description, t.properties.name].some((field) => typeof field === 'string' && field.toLowerCase().includes(needle));
  return templates.filter(
    (t) => (category === ALL_CATEGORIES || t.category === category) && (applyToolType === null || t.toolType === applyToolType) && (search.trim() === '' || matches(t)),
  );
}
