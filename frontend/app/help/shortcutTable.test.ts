// Every row of the help guide's shortcut table, pressed: each key the row
// names, through the window's one key dispatcher, does what the row says.
import { markup, projectWith, pt, rect, testStore } from '../../store/storeTestKit';
import { createToolHarness, type Modifiers } from '../../tools/harness';
import { appActions } from '../actions/appActions';
import { createKeyDispatcher } from '../actions/keyDispatcher';
import { SHORTCUT_GROUPS } from './helpContent';

const scale = { id: 's', name: '1/4"', category: 'architectural', pixelsPerFoot: 54, displayUnit: 'ft' };

type Press = [string, Modifiers?];

function setup() {
  const { store } = testStore();
  const spies = { saveProjectToFile: vi.fn(async () => false), saveProjectAs: vi.fn(async () => false), openProjectFile: vi.fn(async () => {}) };
  const room = markup('room', { type: 'area', paths: [rect(0, 0, 540, 540)], properties: { value: 540 * 540, unit: 'ft²' } });
  const wall = markup('wall', { paths: [[pt(0, 600), pt(300, 600)]], properties: { value: 300, unit: 'ft' } });
  store.setState({
    ...spies,
    currentProject: projectWith({ 'doc:0': [room, wall], 'doc:1': [], 'doc:2': [] }, { pageMetadata: { 'doc:0': { scale }, 'doc:1': { scale } } }),
    currentPageId: 'doc:0',
    projectFilePath: '/jobs/job.bvx',
  });
  const h = createToolHarness(store);
  const canvas = { pressPanKey: vi.fn(), releasePanKey: vi.fn(), fitPage: vi.fn() };
  const keys = createKeyDispatcher(appActions, { store, canvas, tools: h.tools, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } });
  const press = ([key, modifiers = {}]: Press) => {
    const event = { key, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, repeat: false, target: null, preventDefault: () => {}, ...modifiers };
    keys.keyDown(event);
    keys.keyUp(event);
  };
  const state = store.getState;
  const page = () => state().currentProject!.markups[state().currentPageId!] ?? [];
  const at = (id: string) => page().find((m) => m.id === id)!.paths[0][0];
  return { h, press, state, page, at, canvas, spies, store };
}

type Kit = ReturnType<typeof setup>;

/** A row's keys as the presses they stand for, and a check that one press did what the row says. */
const ROWS: Record<string, { presses: Press[]; does(kit: Kit, press: () => void): void }> = {
  'V / Esc|Select Tool': {
    presses: [['v'], ['Escape']],
    does({ press, state }, key) {
      press(['2']);
      key();
      expect(state().activeTool).toBe('select');
    },
  },
  ...Object.fromEntries(
    (['area', 'linear', 'segment', 'count', 'note'] as const).map((tool, i) => [
      `${i + 1}|${tool[0].toUpperCase()}${tool.slice(1)} Tool`,
      {
        presses: [[String(i + 1)]] as Press[],
        does({ state }: Kit, key: () => void) {
          key();
          expect(state().activeTool).toBe(tool);
        },
      },
    ]),
  ),
  'X|Cutout Mode (Area)': {
    presses: [['x']],
    does({ h, state, page }, key) {
      state().setSelectedMarkupIds(['room']);
      key();
      expect(state()).toMatchObject({ isCuttingOut: true, cutoutParentId: 'room', activeTool: 'area' });
      h.click(pt(100, 100));
      h.click(pt(200, 100));
      h.click(pt(200, 200));
      h.key('Enter');
      const room = page().find((m) => m.id === 'room')!;
      expect(room.properties.holeIndices).toEqual([1]);
      expect(room.properties.value).toBeCloseTo(540 * 540 - 5000, 6);
    },
  },
  'S|Toggle Snap to Point': {
    presses: [['s']],
    does({ state }, key) {
      const before = state().preferences.snapEnabled;
      key();
      expect(state().preferences.snapEnabled).toBe(!before);
    },
  },
  'Enter / N|Finish Shape': {
    presses: [['Enter'], ['n']],
    does({ h, press, page }, key) {
      press(['2']);
      h.click(pt(1000, 0));
      h.click(pt(1100, 0));
      key();
      expect(page().find((m) => m.type === 'linear' && m.id !== 'wall')?.paths).toEqual([[pt(1000, 0), pt(1100, 0)]]);
    },
  },
  'Esc / C|Cancel / Deselect': {
    presses: [['Escape'], ['c']],
    does({ state }, key) {
      state().setSelectedMarkupIds(['wall']);
      key();
      expect(state().selectedMarkupIds).toEqual([]);
    },
  },
  '⌫ / Del|Delete Selection': {
    presses: [['Backspace'], ['Delete']],
    does({ state, page }, key) {
      state().setSelectedMarkupIds(['wall']);
      key();
      expect(page().map((m) => m.id)).toEqual(['room']);
    },
  },
  'Ctrl+Z / ⌘Z|Undo': {
    presses: [
      ['z', { ctrlKey: true }],
      ['z', { metaKey: true }],
    ],
    does({ state, page }, key) {
      state().deleteMarkup('wall');
      key();
      expect(page().map((m) => m.id)).toEqual(['room', 'wall']);
    },
  },
  'Ctrl+⇧+Z / ⌘⇧Z|Redo': {
    presses: [
      ['Z', { ctrlKey: true, shiftKey: true }],
      ['Z', { metaKey: true, shiftKey: true }],
    ],
    does({ state, page }, key) {
      state().deleteMarkup('wall');
      state().undo();
      key();
      expect(page().map((m) => m.id)).toEqual(['room']);
    },
  },
  '↑ ↓ ← →|Nudge Selection': {
    presses: [['ArrowUp'], ['ArrowDown'], ['ArrowLeft'], ['ArrowRight']],
    does({ state, at }, key) {
      state().setSelectedMarkupIds(['wall']);
      const before = at('wall');
      key();
      const after = at('wall');
      expect(Math.abs(after.x - before.x) + Math.abs(after.y - before.y)).toBe(1);
    },
  },
  '⇧ + ↑|Fast Nudge (10px)': {
    presses: [['ArrowUp', { shiftKey: true }]],
    does({ state, at }, key) {
      state().setSelectedMarkupIds(['wall']);
      key();
      expect(at('wall')).toEqual(pt(0, 590));
    },
  },
  'F|Fit to Screen': {
    presses: [['f']],
    does({ canvas }, key) {
      key();
      expect(canvas.fitPage).toHaveBeenCalledTimes(1);
    },
  },
  'W A S D|Pan Canvas': {
    presses: [['w'], ['a'], ['s'], ['d']],
    does({ canvas }, key) {
      key();
      expect(canvas.pressPanKey).toHaveBeenCalledTimes(1);
      expect(canvas.releasePanKey).toHaveBeenCalledTimes(1);
    },
  },
  'PageUp|Previous Page': {
    presses: [['PageUp']],
    does({ state }, key) {
      state().setCurrentPageId('doc:2');
      key();
      expect(state().currentPageId).toBe('doc:1');
    },
  },
  'PageDown|Next Page': {
    presses: [['PageDown']],
    does({ state }, key) {
      key();
      expect(state().currentPageId).toBe('doc:1');
    },
  },
  'Ctrl+N / ⌘N|New Project': {
    presses: [
      ['n', { ctrlKey: true }],
      ['n', { metaKey: true }],
    ],
    does({ state }, key) {
      key();
      expect(state().showNewProjectWizard).toBe(true);
    },
  },
  'Ctrl+O / ⌘O|Open Project': {
    presses: [
      ['o', { ctrlKey: true }],
      ['o', { metaKey: true }],
    ],
    does({ spies }, key) {
      key();
      expect(spies.openProjectFile).toHaveBeenCalledTimes(1);
    },
  },
  'Ctrl+S / ⌘S|Save': {
    presses: [
      ['s', { ctrlKey: true }],
      ['s', { metaKey: true }],
    ],
    does({ spies }, key) {
      key();
      expect([spies.saveProjectToFile.mock.calls.length, spies.saveProjectAs.mock.calls.length]).toEqual([1, 0]);
    },
  },
  'Ctrl+⇧+S / ⌘⇧S|Save As': {
    presses: [
      ['S', { ctrlKey: true, shiftKey: true }],
      ['S', { metaKey: true, shiftKey: true }],
    ],
    does({ spies }, key) {
      key();
      expect([spies.saveProjectToFile.mock.calls.length, spies.saveProjectAs.mock.calls.length]).toEqual([0, 1]);
    },
  },
};

/** Rows that name a pointer gesture rather than keys; the canvas's input tests hold them. */
const GESTURES = ['⇧ + Draw|Invert Snap', 'Alt + Drag|Pan Canvas', 'Scroll|Zoom In/Out'];

const tableRows = SHORTCUT_GROUPS.flatMap((g) => g.rows.map((r) => `${r.keys}|${r.description}`));

describe("the help guide's shortcut table", () => {
  it('has a check here for every row that names keys, and names no other gesture', () => {
    expect(tableRows.filter((row) => !(row in ROWS)).sort()).toEqual([...GESTURES].sort());
    expect(Object.keys(ROWS).filter((row) => !tableRows.includes(row))).toEqual([]);
  });

  const cases = Object.entries(ROWS).flatMap(([row, { presses }]) => presses.map((_, i): [string, number] => [row, i]));
  it.each(cases)('%s: key %i does what the row says', (row, i) => {
    const kit = setup();
    const { presses, does } = ROWS[row];
    does(kit, () => kit.press(presses[i]));
  });

  it('keeps X to an area that is selected: nothing else starts a cut-out', () => {
    const kit = setup();
    kit.press(['x']);
    kit.state().setSelectedMarkupIds(['wall']);
    kit.press(['x']);
    kit.state().setSelectedMarkupIds(['room', 'wall']);
    kit.press(['x']);
    kit.state().setSelectedMarkupIds(['room']);
    kit.press(['x', { ctrlKey: true }]);
    expect(kit.state().isCuttingOut).toBe(false);
  });

  it('inverts the snap with Shift while drawing', () => {
    const kit = setup();
    kit.state().setSnapEnabled(true);
    kit.press(['2']);
    kit.h.pointerMove(pt(306, 604));
    kit.h.click(pt(306, 604));
    kit.h.pointerMove(pt(406, 604), { shiftKey: true });
    kit.h.click(pt(406, 604), { shiftKey: true });
    kit.h.key('Enter');
    expect(kit.page().find((m) => m.type === 'linear' && m.id !== 'wall')?.paths).toEqual([[pt(300, 600), pt(406, 604)]]);
  });
});
