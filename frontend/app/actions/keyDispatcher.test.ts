// @vitest-environment jsdom
import type { Mock } from 'vitest';
import { projectWith, testStore } from '../../store/storeTestKit';
import { closeOpenMenu, holdOpenMenu } from '../../ui/openMenu';
import { debugLog } from '../../platform/debug';
import type { Action, ActionContext } from '../../ui/action';
import { appActions } from './appActions';
import type { KeyEventLike } from './chords';
import { createKeyDispatcher } from './keyDispatcher';
import { createActionRegistry } from './registry';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));
vi.mock('../../platform/debug', () => ({ debugLog: vi.fn(), debugWarn: vi.fn(), debugEnabled: () => false }));

type Mods = Partial<Pick<KeyEventLike, 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey' | 'repeat' | 'target'>>;

function press(key: string, mods: Mods = {}): KeyEventLike & { preventDefault: Mock } {
  return { key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, repeat: false, target: document.body, preventDefault: vi.fn(), ...mods };
}

const isDark = () => document.documentElement.classList.contains('dark');

function setup({ withProject = true } = {}) {
  const { store } = testStore();
  const spies = {
    saveProjectToFile: vi.fn(async () => false),
    saveProjectAs: vi.fn(async () => false),
    openProjectFile: vi.fn(async () => {}),
  };
  store.setState({ ...spies, ...(withProject ? { currentProject: projectWith({}), projectFilePath: '/jobs/job.bvx' } : {}) });
  const canvas = { pressPanKey: vi.fn(), releasePanKey: vi.fn(), fitPage: vi.fn() };
  const menus = { closeOpen: vi.fn(() => true) };
  const dialogs = { closeNewest: vi.fn(() => false) };
  const context: ActionContext = { store, canvas, tools: null, menus, dialogs };
  const dispatcher = createKeyDispatcher(appActions, context);

  /** What a key press led to, by name. */
  function effectsOf(event: KeyEventLike): string[] {
    const darkBefore = isDark();
    dispatcher.keyDown(event);
    const effects: string[] = [];
    if (isDark() !== darkBefore) effects.push('theme');
    effects.push(...canvas.pressPanKey.mock.calls.map(([key]) => `pan ${key}`));
    if (spies.saveProjectToFile.mock.calls.length) effects.push('save');
    if (spies.saveProjectAs.mock.calls.length) effects.push('save as');
    if (spies.openProjectFile.mock.calls.length) effects.push('open');
    if (menus.closeOpen.mock.calls.length) effects.push('close menu');
    return effects;
  }
  return { store, canvas, menus, context, dispatcher, effectsOf };
}

function element(html: string, pick: string): Element {
  document.body.innerHTML = html;
  return document.querySelector(pick)!;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('the key dispatcher', () => {
  it.each([
    ['an input', '<input id="t">', true],
    ['a number input', '<input id="t" type="number">', true],
    ['a tick box', '<input id="t" type="checkbox">', false],
    ['a radio button', '<input id="t" type="radio">', false],
    ['a text area', '<textarea id="t"></textarea>', true],
    ['a selection list', '<select id="t"><option>a</option></select>', true],
    ['an editable element', '<div id="t" contenteditable="true">x</div>', true],
    ['text inside an editable element', '<div contenteditable=""><b id="t">x</b></div>', true],
    ['a part marked not editable inside one', '<div contenteditable="true"><b id="t" contenteditable="false">x</b></div>', false],
    ['a plain div', '<div id="t">x</div>', false],
    ['the page canvas', '<canvas id="t"></canvas>', false],
  ])('leaves keys typed into %s to the field: %s', (_, html, isField) => {
    const target = element(html, '#t');
    const expected = isField ? [] : ['theme', 'pan d'];
    expect(setup().effectsOf(press('d', { target }))).toEqual(expected);
    expect(setup().effectsOf(press('s', { ctrlKey: true, target }))).toEqual(isField ? [] : ['save']);
    expect(setup().effectsOf(press('Escape', { target }))).toEqual(isField ? [] : ['close menu']);
  });

  it.each<[string, string, Mods, string[], boolean]>([
    ['D switches the theme and pans', 'd', {}, ['theme', 'pan d'], false],
    ['Shift+D does the same', 'D', { shiftKey: true }, ['theme', 'pan d'], false],
    ['Ctrl+D does nothing', 'd', { ctrlKey: true }, [], false],
    ['Cmd+D does nothing', 'd', { metaKey: true }, [], false],
    ['Alt+D does nothing', 'd', { altKey: true }, [], false],
    ['a held-down D repeats nothing', 'd', { repeat: true }, [], false],
    ['S pans and has no snap toggle yet', 's', {}, ['pan s'], false],
    ['Ctrl+W does not pan', 'w', { ctrlKey: true }, [], false],
    ['Ctrl+S saves', 's', { ctrlKey: true }, ['save'], true],
    ['Cmd+S saves', 's', { metaKey: true }, ['save'], true],
    ['Ctrl+Shift+S saves as', 'S', { ctrlKey: true, shiftKey: true }, ['save as'], true],
    ['Cmd+Shift+S saves as', 'S', { metaKey: true, shiftKey: true }, ['save as'], true],
    ['a repeated Ctrl+S is kept from the web view but saves once only', 's', { ctrlKey: true, repeat: true }, [], true],
    ['Ctrl+O opens a project file', 'o', { ctrlKey: true }, ['open'], true],
    ['Cmd+O opens a project file', 'O', { metaKey: true }, ['open'], true],
    ['Escape closes the context menu', 'Escape', {}, ['close menu'], true],
  ])('%s', (_, key, mods, effects, prevented) => {
    const event = press(key, mods);
    expect(setup().effectsOf(event)).toEqual(effects);
    expect(event.preventDefault).toHaveBeenCalledTimes(prevented ? 1 : 0);
  });

  it('does not save without a project, and still keeps Ctrl+S from the web view', () => {
    const event = press('s', { ctrlKey: true });
    expect(setup({ withProject: false }).effectsOf(event)).toEqual([]);
    expect(event.preventDefault).toHaveBeenCalledOnce();
  });

  it.each([
    ['s', { ctrlKey: true }, '[Hotkeys] Save triggered (Ctrl+S)'],
    ['S', { ctrlKey: true, shiftKey: true }, '[Hotkeys] Save As triggered (Ctrl+Shift+S)'],
    ['o', { ctrlKey: true }, '[Hotkeys] Open triggered (Ctrl+O)'],
  ])('writes the diagnostic line for %s %o', (key, mods, line) => {
    vi.mocked(debugLog).mockClear();
    setup().dispatcher.keyDown(press(key, mods));
    expect(vi.mocked(debugLog).mock.calls).toEqual([[line]]);
  });

  it('hands W, A, S, D to the canvas while held and lets go on release, even inside a text field', () => {
    const { dispatcher, canvas } = setup();
    dispatcher.keyDown(press('W', { shiftKey: true }));
    dispatcher.keyDown(press('a'));
    dispatcher.keyUp(press('w', { target: element('<input id="t">', '#t') }));
    dispatcher.keyUp(press('q'));
    expect(canvas.pressPanKey.mock.calls).toEqual([['w'], ['a']]);
    expect(canvas.releasePanKey.mock.calls).toEqual([['w']]);
  });

  it('pans nothing while no canvas is shown', () => {
    const { dispatcher, context } = setup();
    context.canvas = null;
    expect(() => {
      dispatcher.keyDown(press('w'));
      dispatcher.keyUp(press('w'));
    }).not.toThrow();
  });

  it('closes the open context menu once with Escape', () => {
    const { context } = setup();
    const dispatcher = createKeyDispatcher(appActions, { ...context, menus: { closeOpen: closeOpenMenu } });
    const close = vi.fn();
    const forget = holdOpenMenu(close);
    dispatcher.keyDown(press('Escape'));
    dispatcher.keyDown(press('Escape'));
    forget();
    expect(close).toHaveBeenCalledOnce();
  });

  it('gives the focus back to the page after a choice from a list box, so the next key is a shortcut', () => {
    const { dispatcher, canvas } = setup();
    const detach = dispatcher.attach(window);
    const list = element('<select id="t"><option>ft²</option><option>ft³</option></select>', '#t') as HTMLSelectElement;
    const field = document.body.appendChild(document.createElement('input'));
    list.focus();
    list.value = 'ft³';
    list.dispatchEvent(new Event('change', { bubbles: true }));
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', bubbles: true }));
    expect(canvas.fitPage).toHaveBeenCalledOnce();
    expect(list.value).toBe('ft³');
    // a text field keeps the focus through its changes
    field.focus();
    field.dispatchEvent(new Event('change', { bubbles: true }));
    expect(document.activeElement).toBe(field);
    detach();
  });

  it('closes the open help guide with Escape and leaves the selection and the tool as they were', () => {
    const { store, dispatcher, menus } = setup();
    store.setState({ isHelpGuideOpen: true, selectedMarkupIds: ['m1'], activeTool: 'area' });
    const tick = element('<input id="t" type="checkbox">', '#t');
    dispatcher.keyDown(press('Escape', { target: tick }));
    expect(store.getState()).toMatchObject({ isHelpGuideOpen: false, selectedMarkupIds: ['m1'], activeTool: 'area' });
    expect(menus.closeOpen).not.toHaveBeenCalled();
    dispatcher.keyDown(press('Escape'));
    expect(store.getState()).toMatchObject({ selectedMarkupIds: [], activeTool: 'area' });
  });

  it('listens on the window once attached and no longer after detaching', () => {
    const { store, dispatcher } = setup();
    const detach = dispatcher.attach(window);
    const first = new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, cancelable: true });
    window.dispatchEvent(first);
    detach();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, cancelable: true }));
    expect(first.defaultPrevented).toBe(true);
    expect(store.getState().openProjectFile).toHaveBeenCalledOnce();
  });
});

describe('the action registry', () => {
  const action = (id: string, over: Partial<Action> = {}): Action => ({ id, label: id, icon: () => null, run: () => {}, ...over }) as unknown as Action;

  it.each([
    ['the same chord', { key: 's', ctrl: true }, { key: 'S', ctrl: true }],
    ['a chord that allows Shift and one that forbids it', { key: 's', ctrl: true }, { key: 's', ctrl: true, shift: false }],
  ])('refuses two actions claiming %s', (_, a, b) => {
    expect(() => createActionRegistry([action('one', { chords: [a] }), action('two', { chords: [b] })])).toThrow('The key Ctrl+S is claimed by both "one" and "two"');
  });

  it('refuses a key held by two actions and an id used twice', () => {
    const held = { keys: ['w'], press: () => {}, release: () => {} };
    expect(() => createActionRegistry([action('one', { held }), action('two', { held })])).toThrow('The held key W is claimed by both "one" and "two"');
    expect(() => createActionRegistry([action('one'), action('one')])).toThrow('Two actions have the id "one"');
  });

  it('keeps chords apart that differ in a modifier, and a chord apart from a held key', () => {
    const registry = createActionRegistry([
      action('save', { chords: [{ key: 's', ctrl: true, shift: false }] }),
      action('saveAs', { chords: [{ key: 's', ctrl: true, shift: true }] }),
      action('pan', { held: { keys: ['s'], press: () => {}, release: () => {} } }),
    ]);
    expect(registry.chordFor(press('S', { ctrlKey: true, shiftKey: true }))?.action.id).toBe('saveAs');
    expect(registry.chordFor(press('s', { ctrlKey: true }))?.action.id).toBe('save');
    expect(registry.chordFor(press('s'))).toBeUndefined();
    expect(registry.heldFor(press('s'))?.id).toBe('pan');
  });

  it('lists the shortcuts from the same chord data the dispatcher reads', () => {
    const listed = appActions.shortcuts(testStore().store.getState());
    const chords = appActions.actions.reduce((n, a) => n + (a.chords?.length ?? 0) + (a.held ? 1 : 0), 0);
    expect(listed).toHaveLength(chords);
    for (const entry of [
      { label: 'Save Project', keys: 'Ctrl+S' },
      { label: 'Select', keys: 'V' },
      { label: 'Area', keys: '1' },
      { label: 'Undo', keys: 'Ctrl+Z' },
      { label: 'Redo', keys: 'Ctrl+Shift+Z' },
      { label: 'Pan Canvas', keys: 'W A S D' },
      { label: 'Cancel', keys: 'Escape' },
    ]) {
      expect(listed).toContainEqual(expect.objectContaining(entry));
    }
  });
});
