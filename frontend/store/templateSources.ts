// The three places templates come from. No loader fails: each logs what went
// wrong and gives what it could read, possibly nothing.
import type { CoreChannel } from '../platform/coreCommands';
import type { ItemTemplate } from '../model/templateRecords';
import { categoryOf, copyTemplate, mergeById, templateProblem } from '../model/templateRecords';

const BUNDLED_TEMPLATES_PATH = '/example_templates.json';
/** The setting that holds the catalogue's HTTPS address; absent means no catalogue. */
export const CATALOGUE_SETTING = 'templateCatalogueUrl';

type Json = Record<string, unknown>;

function isObject(v: unknown): v is Json {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The usable templates of a list; the others are logged with their reason. */
function usable(list: readonly unknown[], from: string, copy: (record: Json) => ItemTemplate): ItemTemplate[] {
  const templates: ItemTemplate[] = [];
  for (const record of list) {
    const problem = templateProblem(record);
    if (problem) console.error(`Skipped a ${from} template:`, problem);
    else templates.push(copy(record as Json));
  }
  return templates;
}

export async function loadBundledTemplates(fetchAsset: typeof fetch = fetch): Promise<ItemTemplate[]> {
  try {
    const response = await fetchAsset(BUNDLED_TEMPLATES_PATH);
    if (!response.ok) {
      console.error('Failed to load bundled templates:', response.statusText);
      return [];
    }
    const data = (await response.json()) as { templates?: unknown };
    const list = Array.isArray(data?.templates) ? data.templates : [];
    return usable(list, 'bundled', (record) => copyTemplate(record, 'bundled'));
  } catch (error) {
    console.error('Error loading bundled templates:', error);
    return [];
  }
}

export function isHttpsAddress(text: string): boolean {
  try {
    return new URL(text).protocol === 'https:';
  } catch {
    return false;
  }
}

function fromCatalogue(record: Json): Json {
  const data = isObject(record.template_data) ? record.template_data : {};
  const properties = isObject(data.properties) ? data.properties : {};
  const category = typeof record.category === 'string' && record.category !== '' ? record.category : categoryOf(properties);
  return {
    id: typeof data.id === 'string' && data.id !== '' ? data.id : record._id,
    name: record.name,
    description: typeof record.description === 'string' && record.description !== '' ? record.description : data.description,
    toolType: data.toolType,
    properties,
    category,
  };
}

/**
 * The core asks the catalogue (the setting's HTTPS address) for the active
 * templates: the page itself may reach only the program. The answer is the
 * query's records as a list, bare or as `value`; null when no catalogue is set.
 */
export async function loadRemoteTemplates(query: CoreChannel['queryTemplateCatalogue']): Promise<ItemTemplate[]> {
  try {
    const text = await query();
    if (text === null || text === '') return [];
    const answer = JSON.parse(text) as unknown;
    const records = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer.value) ? answer.value : [];
    const shaped = records.filter(isObject).map(fromCatalogue);
    return usable(shaped, 'remote', (record) => copyTemplate(record, 'remote', record.category as string));
  } catch (error) {
    console.error('Error loading remote templates:', error);
    return [];
  }
}

/** The user file's entries as stored; fails when the file cannot be read or is not a list. */
export async function readUserTemplateFile(core: Pick<CoreChannel, 'loadUserTemplates'>): Promise<Json[]> {
  const text = await core.loadUserTemplates();
  const parsed = JSON.parse(text) as unknown;
  if (!Array.isArray(parsed)) throw new Error('the user templates file is not a JSON array');
  const entries = parsed.filter((entry): entry is Json => isObject(entry) && typeof entry.id === 'string');
  if (entries.length !== parsed.length) console.error(`Skipped ${parsed.length - entries.length} user template entries without an id`);
  return mergeById(entries as (Json & { id: string })[]);
}

export async function loadUserTemplates(core: Pick<CoreChannel, 'loadUserTemplates'>): Promise<ItemTemplate[]> {
  try {
    const entries = await readUserTemplateFile(core);
    return usable(entries, 'user', (record) => copyTemplate(record, 'user', typeof record.category === 'string' && record.category !== '' ? record.category : undefined));
  } catch (error) {
    console.error('Error loading user templates:', error);
    return [];
  }
}
