// @vitest-environment jsdom
// One character typed into the properties panel with 5,000 markups on the
// page: the commit it makes (undo entry, queued local save, core mirror,
// redraw marks), the markup table's rows rebuilt for the changed project and
// the table rendered again. Reference: one frame, < 16 ms a character.
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { bench, describe } from 'vitest';
import { writeValue } from '../items/propertiesTarget';
import { MarkupTable } from '../panels/markupTable/MarkupTable';
import { buildMarkupRows } from '../panels/markupTable/markupRows';
import { initialColumnState } from '../panels/markupTable/tableColumns';
import { fakeCore } from '../platform/coreTestKit';
import type { Markup } from '../project/markupTypes';
import { createAppStore } from './appStore';
import { MarkupDirtyTracker, MarkupIndexSync } from './markupIndexSync';
import { projectWith, rect } from './storeTestKit';
import { UndoHistory } from './undoHistory';

const MARKUPS = 5000;
const PAGE = 'doc:0';
const TYPES = ['area', 'linear', 'count', 'segment'] as const;

function takeoff(): Markup[] {
  return Array.from({ length: MARKUPS }, (_, i) => {
    const type = TYPES[i % TYPES.length];
    const x = (i % 100) * 40;
    const y = Math.floor(i / 100) * 40;
    const paths =
      type === 'count'
        ? [[{ x, y }]]
        : type === 'area'
          ? [rect(x, y, 30, 30)]
          : [
              [
                { x, y },
                { x: x + 30, y: y + 20 },
              ],
            ];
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
const core = fakeCore(async () => true);
const store = createAppStore({
  core,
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
  sync: new MarkupIndexSync(core),
  dirty: new MarkupDirtyTracker(),
  notify: { info: () => {}, warning: () => {}, error: () => {} },
  storage: null,
});
store.setState({
  currentProject: projectWith({ [PAGE]: takeoff() }, { pageMetadata: { [PAGE]: { scale } } }),
  currentPageId: PAGE,
  selectedMarkupIds: ['m2500'],
});
const columns = initialColumnState();
const root = createRoot(document.body.appendChild(document.createElement('div')));
const renderTable = () => {
  const rows = buildMarkupRows(store.getState().currentProject!, PAGE, 'imperial');
  flushSync(() => root.render(createElement(MarkupTable, { rows, columns })));
};
renderTable();
let typed = 'Item 2500';

const typeOne = () => {
  typed = typed.length > 40 ? 'I' : `${typed}x`;
  writeValue(store.getState(), 'name', typed);
};

describe('typing in the properties panel', () => {
  bench('one character: the commit and the table rows, 5,000 markups (reference < 16 ms)', () => {
    typeOne();
    buildMarkupRows(store.getState().currentProject!, PAGE, 'imperial');
  });

  // jsdom stands in for the web view here, and is far slower at it
  bench('one character: the commit, the rows and the table drawn again in jsdom, 5,000 markups (reference < 16 ms)', () => {
    typeOne();
    renderTable();
  });
});
