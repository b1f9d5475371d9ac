// One character typed into the properties panel with 5,000 markups on the
// page: the commit it makes (undo entry, queued local save, core mirror,
// redraw marks) and the markup table's rows rebuilt for the changed project.
// Reference: one frame, < 16 ms a character.
import { bench, describe, vi } from 'vitest';
import { writeValue } from '../items/propertiesTarget';
import { buildMarkupRows } from '../panels/markupTable/markupRows';
import type { Markup } from '../project/markupTypes';
import { createAppStore } from './appStore';
import { MarkupDirtyTracker, MarkupIndexSync } from './markupIndexSync';
import { projectWith, rect } from './storeTestKit';
import { UndoHistory } from './undoHistory';

vi.mock('../app/ipc', () => ({ invoke: vi.fn(async () => true) }));

const MARKUPS = 5000;
const PAGE = 'doc:0';
const TYPES = ['area', 'linear', 'count', 'segment'] as const;

function takeoff(): Markup[] {
  return Array.from({ length: MARKUPS }, (_, i) => {
    const type = TYPES[i % TYPES.length];
    const x = (i % 100) * 40;
    const y = Math.floor(i / 100) * 40;
    const paths = type === 'count' ? [[{ x, y }]] : type === 'area' ? [rect(x, y, 30, 30)] : [[{ x, y }, { x: x + 30, y: y + 20 }]];
    return {
      id: `m${i}`,
      type,
      pageId: PAGE,
      paths,
      properties: {
        name: `Item ${i}`,
        value: 900,
        count: 1,
        unit: type === 'area' ? 'ft²' : type === 'count' ? 'ea' : 'ft',
        unitCost: (i % 9) + 0.5,
        group: `Group ${i % 12}`,
        formula: i % 3 === 0 ? 'qty * 1.1' : '',
        holeIndices: [],
      },
    };
  });
}

const scale = { id: 'arch-1-4', name: '1/4"', category: 'architectural', pixelsPerFoot: 54, displayUnit: 'ft' };
// The local save is the store's: the write waits for a pause in the typing, so a character only queues it.
const pending = new Map<string, unknown>();
let saveTimer: ReturnType<typeof setTimeout> | undefined;
const store = createAppStore({
  history: new UndoHistory(),
  persistence: {
    queueSave: (project) => {
      pending.set(project.id, project);
      clearTimeout(saveTimer);
      saveTimer = setTimeout(() => pending.clear(), 1000);
    },
    loadAll: async () => [],
    loadProject: async () => null,
    deleteProject: async () => {},
  },
  sync: new MarkupIndexSync(),
  dirty: new MarkupDirtyTracker(),
  notify: { info: () => {}, error: () => {} },
  storage: null,
});
store.setState({
  currentProject: projectWith({ [PAGE]: takeoff() }, { pageMetadata: { [PAGE]: { scale } } }),
  currentPageId: PAGE,
  selectedMarkupIds: ['m2500'],
});
buildMarkupRows(store.getState().currentProject!, PAGE);
let typed = 'Item 2500';

describe('typing in the properties panel', () => {
  bench('one character: the commit and the table rows, 5,000 markups (reference < 16 ms)', () => {
    typed = typed.length > 40 ? 'I' : `${typed}x`;
    writeValue(store.getState(), 'name', typed);
    buildMarkupRows(store.getState().currentProject!, PAGE);
  });
});
