import { fakeCore } from '../platform/coreTestKit';
import { invoke } from '../platform/ipc';
import { importTemplate } from '../items/templates/importTemplate';
import { CATALOGUE_SETTING } from './templateSources';
import { testStore } from './storeTestKit';
import type { ItemTemplate } from '../model/templateRecords';

vi.mock('../platform/ipc', () => ({ invoke: vi.fn() }));
const core = fakeCore(vi.mocked(invoke));

const tpl = (id: string, over: Partial<ItemTemplate> = {}): ItemTemplate => ({ id, name: id, toolType: 'area', properties: { group: 'Floors' }, ...over });

// The core's side: the user templates file, the settings and the file dialog.
let userFile: string | null;
let readFails: string | null;
let settings: Record<string, string>;
let calls: string[];
let saveGate: Promise<void> | null;
let written: Record<string, string>;

const stored = () => JSON.parse(userFile ?? '[]') as ItemTemplate[];

let catalogueAnswer = '[]';
// When set, the catalogue answers only once it is opened, as a slow host does.
let catalogueGate: Promise<void> | null;

beforeEach(() => {
  catalogueAnswer = '[]';
  catalogueGate = null;
  userFile = null;
  readFails = null;
  settings = {};
  calls = [];
  saveGate = null;
  written = {};
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.mocked(invoke).mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push(cmd);
    switch (cmd) {
      case 'load_user_templates':
        if (readFails) throw readFails;
        return userFile ?? '[]';
      case 'save_user_templates':
        await saveGate;
        userFile = args.templatesJson as string;
        calls.push('saved');
        return null;
      case 'get_setting':
        return settings[args.key as string] ?? null;
      case 'query_template_catalogue': {
        // what the core does with the setting
        const address = settings[CATALOGUE_SETTING];
        if (!address) return null;
        if (!address.startsWith('https://')) throw `Template catalogue: ${address} is not an https address`;
        await catalogueGate;
        return catalogueAnswer;
      }
      case 'plugin:dialog|save':
        return `/out/${(args.options as { defaultPath: string }).defaultPath}`;
      case 'plugin:fs|write_text_file':
        written[args.path as string] = args.contents as string;
        return null;
      default:
        throw new Error(`unexpected command ${cmd}`);
    }
  });
  const bundled = { _meta: {}, templates: [tpl('tpl-area-drywall-001', { name: 'Drywall' }), tpl('b2', { properties: {} }), { id: 'bad', toolType: 'area' }] };
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(JSON.stringify(bundled), { status: 200 })),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const summary = (list: ItemTemplate[]) => list.map((t) => [t.id, t.source, t.category]);

describe('loading templates', () => {
  it('merges built-in, remote and user templates by id, keeping the first position', async () => {
    userFile = JSON.stringify([tpl('u1', { category: 'Mine' }), tpl('tpl-area-drywall-001', { name: 'My drywall', properties: {} })]);
    settings[CATALOGUE_SETTING] = 'https://catalogue.example/api';
    catalogueAnswer = JSON.stringify({
      value: [{ _id: 'r1', name: 'Remote', category: '', template_data: { id: '', toolType: 'count', properties: { group: 'Power' } } }],
    });
    vi.mocked(fetch).mockImplementation(async () => new Response(JSON.stringify({ templates: [tpl('tpl-area-drywall-001'), tpl('b2', { properties: {} })] })));
    const { store } = testStore({ core });
    await store.getState().loadTemplates();
    await vi.waitFor(() => expect(store.getState().templates.some((t) => t.source === 'remote')).toBe(true));
    expect(summary(store.getState().templates)).toEqual([
      ['tpl-area-drywall-001', 'user', 'General'],
      ['b2', 'bundled', 'General'],
      ['r1', 'remote', 'Power'],
      ['u1', 'user', 'Mine'],
    ]);
    expect(store.getState().templates[0].name).toBe('My drywall');
    expect(store.getState().isLoadingTemplates).toBe(false);
  });

  it('gives each failing source nothing and still loads the others', async () => {
    userFile = '{"not": "a list"}';
    settings[CATALOGUE_SETTING] = 'http://catalogue.example/api';
    const { store } = testStore({ core });
    await store.getState().loadTemplates();
    // the malformed built-in one is skipped, the plain-http catalogue refused
    expect(summary(store.getState().templates)).toEqual([
      ['tpl-area-drywall-001', 'bundled', 'Floors'],
      ['b2', 'bundled', 'General'],
    ]);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toEqual(
      expect.arrayContaining(['Skipped a bundled template:', 'Error loading remote templates:', 'Error loading user templates:']),
    );

    vi.mocked(fetch).mockResolvedValue(new Response('', { status: 404, statusText: 'Not Found' }));
    userFile = '[]';
    await store.getState().loadTemplates();
    expect(store.getState().templates).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('Failed to load bundled templates:', 'Not Found');
  });
});

describe('a catalogue that is slow to answer', () => {
  it('holds back neither the local templates nor a save, and its templates join when they come', async () => {
    userFile = JSON.stringify([tpl('u1'), tpl('shared', { name: 'Mine' })]);
    settings[CATALOGUE_SETTING] = 'https://catalogue.example/api';
    catalogueAnswer = JSON.stringify([
      { _id: 'r1', name: 'Remote', template_data: { toolType: 'count', properties: {} } },
      { _id: 'shared', name: 'Theirs', template_data: { toolType: 'count', properties: {} } },
    ]);
    let open!: () => void;
    catalogueGate = new Promise((resolve) => (open = resolve));
    const { store } = testStore({ core });
    await store.getState().loadTemplates();
    expect(summary(store.getState().templates).map((s) => s[0])).toEqual(['tpl-area-drywall-001', 'b2', 'u1', 'shared']);
    expect(store.getState().isLoadingTemplates).toBe(false);
    expect(await store.getState().addTemplate(tpl('saved-meanwhile'))).toBe(true);
    expect(stored().map((t) => t.id)).toEqual(['u1', 'shared', 'saved-meanwhile']);

    open();
    await vi.waitFor(() => expect(store.getState().templates.some((t) => t.id === 'r1')).toBe(true));
    expect(summary(store.getState().templates).map((s) => [s[0], s[1]])).toEqual([
      ['tpl-area-drywall-001', 'bundled'],
      ['b2', 'bundled'],
      ['u1', 'user'],
      ['shared', 'user'],
      ['saved-meanwhile', 'user'],
      ['r1', 'remote'],
    ]);
  });
});

describe('a template nested too deep to keep', () => {
  const deep = (levels: number) => {
    let properties: Record<string, unknown> = { name: 'bottom' };
    for (let i = 0; i < levels; i++) properties = { inner: properties };
    return properties;
  };

  it('is refused at import, and later saves go on as before', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store } = testStore({ core });
    await store.getState().loadTemplates();
    // built as text: the parser takes a depth that stringify could never write back
    const text = `{"id":"deep","name":"Deep","toolType":"area","properties":${'{"a":'.repeat(200_000)}1${'}'.repeat(200_000)}}`;
    const outcome = await importTemplate({ choose: async () => '/deep.json', read: async () => text, add: store.getState().addTemplate });
    expect(outcome).toEqual({ kind: 'invalid' });
    expect(console.error).toHaveBeenCalledWith('Invalid template file format', 'properties nest deeper than 32 levels');
    expect(store.getState().templates.some((t) => t.id === 'deep')).toBe(false);
    expect(await store.getState().addTemplate(tpl('after'))).toBe(true);
    expect(stored().map((t) => t.id)).toEqual(['after']);
  });

  it('is refused when saved from a markup, leaving nothing in memory', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store } = testStore({ core });
    expect(await store.getState().addTemplate(tpl('too-deep', { properties: deep(40) }))).toBe(false);
    expect(store.getState().templates.some((t) => t.id === 'too-deep')).toBe(false);
    expect(await store.getState().addTemplate(tpl('fits', { properties: deep(20) }))).toBe(true);
    expect(stored().map((t) => t.id)).toEqual(['fits']);
  });
});

describe('saving user templates', () => {
  it('reads the file before the first save, so a save from a fresh start keeps what was there', async () => {
    userFile = JSON.stringify([tpl('kept')]);
    const { store } = testStore({ core });
    expect(
      await store
        .getState()
        .addTemplate(tpl('new', { properties: { name: 'N', value: 12, count: 3, hidden: true, holeIndices: [1], recordingGroupId: 'g', unitCost: 2 } })),
    ).toBe(true);
    expect(stored().map((t) => t.id)).toEqual(['kept', 'new']);
    expect(stored()[1]).toEqual({ id: 'new', name: 'new', toolType: 'area', properties: { name: 'N', unitCost: 2 }, category: 'General' });
    expect(summary(store.getState().templates).map((s) => s[0])).toEqual(['tpl-area-drywall-001', 'b2', 'kept', 'new']);
  });

  it('merges into the file as it is now, and deletes only the named template', async () => {
    const { store } = testStore({ core });
    await store.getState().loadTemplates();
    await store.getState().addTemplate(tpl('mine'));
    userFile = JSON.stringify([...stored(), tpl('other-window')]);
    await store.getState().addTemplate(tpl('mine', { name: 'renamed' }));
    expect(stored().map((t) => [t.id, t.name])).toEqual([
      ['mine', 'renamed'],
      ['other-window', 'other-window'],
    ]);
    expect(await store.getState().deleteTemplate('mine')).toBe(true);
    expect(stored().map((t) => t.id)).toEqual(['other-window']);
    // a built-in one leaves memory only
    await store.getState().deleteTemplate('b2');
    expect(store.getState().templates.map((t) => t.id)).toEqual(['tpl-area-drywall-001']);
    expect(stored().map((t) => t.id)).toEqual(['other-window']);
  });

  it('saves nothing when the file cannot be read, keeping the change in memory', async () => {
    userFile = JSON.stringify([tpl('precious')]);
    const { store } = testStore({ core });
    await store.getState().loadTemplates();
    readFails = 'Failed to read templates: permission denied';
    expect(await store.getState().addTemplate(tpl('new'))).toBe(false);
    expect(calls).not.toContain('save_user_templates');
    expect(stored().map((t) => t.id)).toEqual(['precious']);
    expect(store.getState().templates.some((t) => t.id === 'new' && t.source === 'user')).toBe(true);
    expect(console.error).toHaveBeenCalledWith('Failed to save template', expect.any(Error));
  });

  it('runs one operation at a time', async () => {
    const { store } = testStore({ core });
    await store.getState().loadTemplates();
    calls = [];
    let open!: () => void;
    saveGate = new Promise((resolve) => (open = resolve));
    const first = store.getState().addTemplate(tpl('one'));
    const second = store.getState().deleteTemplate('one');
    await vi.waitFor(() => expect(calls).toEqual(['load_user_templates', 'save_user_templates']));
    open();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(calls).toEqual(['load_user_templates', 'save_user_templates', 'saved', 'load_user_templates', 'save_user_templates', 'saved']);
    expect(stored()).toEqual([]);
  });
});

describe('exporting a template', () => {
  it('writes the whole template with two-space indentation under a name made from it', async () => {
    const { store } = testStore({ core });
    await store.getState().addTemplate(tpl('x', { name: '1hr Fire Wall' }));
    const path = await store.getState().exportTemplate('x');
    expect(path).toBe('/out/1hr_fire_wall.template.json');
    const template = store.getState().templates.find((t) => t.id === 'x');
    expect(written[path!]).toBe(JSON.stringify(template, null, 2));
    expect(JSON.parse(written[path!]).source).toBe('user');
    expect(await store.getState().exportTemplate('missing')).toBeNull();
  });
});
