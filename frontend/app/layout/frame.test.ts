import { testStore } from '../../store/storeTestKit';
import { PREFERENCES_KEY } from '../../store/preferences';
import { clampBottomHeight, clampSidebarWidth } from './layoutBounds';
import { pendingDeleteText } from './PendingDeleteDialog';
import { menuTheme } from './SettingsMenu';
import { nextSidebarView } from './Sidebar';
import { capitalised } from '../../platform/texts';
import { parseTheme, resolveTheme, toggledTheme } from '../../ui/theme';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

function storageWith(prefs: string | null) {
  const items = new Map<string, string>();
  if (prefs !== null) items.set(PREFERENCES_KEY, prefs);
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  };
}

describe('preferences', () => {
  it('keeps a stored false and takes the defaults for every absent key', () => {
    const { store } = testStore({ storage: storageWith('{"snapEnabled": false, "showHelpGuideOnStartup": false}') });
    expect(store.getState().preferences).toEqual({
      measurementSystem: 'imperial',
      pageViewMode: 'list',
      thumbnailSize: 100,
      showHelpGuideOnStartup: false,
      snapEnabled: false,
      pdfMonochrome: false,
    });
  });

  it.each([
    ['{"thumbnailSize": 0}', 100],
    ['{"thumbnailSize": 140}', 140],
    ['not json', 100],
  ])('%s gives a thumbnail size of %d', (stored, size) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store } = testStore({ storage: storageWith(stored) });
    expect(store.getState().preferences.thumbnailSize).toBe(size);
  });

  it('writes the whole object at once on a change', () => {
    const storage = storageWith('{"pdfMonochrome": true}');
    const { store } = testStore({ storage });
    store.getState().setPageViewMode('thumbnail');
    expect(JSON.parse(storage.items.get(PREFERENCES_KEY)!)).toMatchObject({ pageViewMode: 'thumbnail', pdfMonochrome: true, snapEnabled: true });
  });
});

describe('theme', () => {
  it('reads anything but the three names as light', () => {
    expect(['dark', 'light', 'system', null, 'blue'].map(parseTheme)).toEqual(['dark', 'light', 'system', 'light', 'light']);
  });

  it('switches to the opposite of what is on screen', () => {
    expect(toggledTheme('system', true)).toBe('light');
    expect(toggledTheme('system', false)).toBe('dark');
    expect(toggledTheme('dark', false)).toBe('light');
    expect(resolveTheme('system', true)).toBe('dark');
  });

  it.each<[string | null, string]>([
    [null, 'System'],
    ['dark', 'Dark'],
    ['system', 'System'],
    ['light', 'Light'],
    ['blue', 'Light'],
  ])('the settings menu names the stored theme %j as %s', (stored, label) => {
    expect(capitalised(menuTheme(stored, parseTheme(stored)))).toBe(label);
  });
});

describe('layout', () => {
  it.each([
    [30, false, 200],
    [700, false, 400],
    [356, false, 300],
    [300, true, 280],
  ])('a sidebar edge dragged to x = %d (editing %s) gives %d pixels', (x, editing, width) => {
    expect(clampSidebarWidth(x, editing)).toBe(width);
  });

  it('keeps the bottom panel between 100 pixels and 60 % of the window', () => {
    expect(clampBottomHeight(950, 1000)).toBe(100);
    expect(clampBottomHeight(100, 1000)).toBe(600);
    expect(clampBottomHeight(700, 1000)).toBe(300);
  });

  it('closes the panel on the current view and opens any view when collapsed', () => {
    expect(nextSidebarView('pages', false, 'pages')).toBeNull();
    expect(nextSidebarView('pages', true, 'pages')).toBe('pages');
    expect(nextSidebarView('tools', false, 'pages')).toBe('pages');
  });
});

describe('deleting an item with sub-items', () => {
  it.each([
    [{ name: 'Walls', subItems: [{}, {}] }, '"Walls" has 2 sub-item(s). Deleting it will remove all sub-items permanently.'],
    [{ subItems: [{}] }, '"This item" has 1 sub-item(s). Deleting it will remove all sub-items permanently.'],
  ])('asks with the name and the count', (properties, text) => {
    expect(pendingDeleteText({ id: 'm', type: 'area', pageId: 'doc:0', paths: [], properties })).toBe(text);
  });
});
