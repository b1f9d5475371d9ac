// A store with a scaled three-page plan and the canvas's tools, for the
// drawing tools' tests. The test file mocks '../../platform/ipc'.
import type { Point } from '../../model/markup';
import { projectWith, testStore } from '../../store/storeTestKit';
import type { ToolId } from '../../store/toolDefaults';
import { createToolHarness, type Modifiers } from '../harness';

export const SCALE = { id: 's', name: '1/4"', category: 'arch', pixelsPerFoot: 54, displayUnit: 'ft' };

export function drawSetup(tool: ToolId | null = null, zoom = 1) {
  const kit = testStore();
  const scaled = { scale: SCALE };
  kit.store.setState({
    currentProject: projectWith({}, { pageMetadata: { 'doc:0': scaled, 'doc:1': scaled, 'doc:2': scaled } }),
    currentPageId: 'doc:0',
  });
  const h = createToolHarness(kit.store, { zoom, core: kit.services.core });
  if (tool) kit.store.getState().setActiveTool(tool);
  const state = kit.store.getState;
  return {
    ...kit,
    h,
    state,
    /** The markups of a page, in order. */
    page: (pageId = 'doc:0') => state().currentProject!.markups[pageId] ?? [],
    clicks(points: Point[], modifiers?: Modifiers) {
      for (const p of points) h.click(p, modifiers);
    },
    /** The undo entries recorded so far, oldest first. */
    steps: () => kit.services.history.past.map((e) => e.actionType),
  };
}
