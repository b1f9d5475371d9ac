// @vitest-environment jsdom
import type { Container } from 'pixi.js';
import type { AppState } from '../../store/storeTypes';
import type { SearchHighlight } from '../../store/uiSlice';
import { SearchHits } from './searchHits';

const hit: SearchHighlight = { ul: [10, 10], ur: [60, 10], lr: [60, 30], ll: [10, 30] };
const state = (currentPageId: string, searchHighlights: SearchHighlight[]) => ({ currentPageId, searchHighlights }) as unknown as AppState;

function hits() {
  const shownAbove: Container[] = [];
  const layer = new SearchHits({
    host: { showAbove: (g) => shownAbove.push(g), markupsChanged: () => {} },
    ready: () => true,
    view: () => ({ x: 0, y: 0, scale: 1 }),
    screen: () => ({ width: 800, height: 600 }),
    setView: () => {},
    redraw: () => {},
  });
  return { layer, shownAbove };
}

describe('search hits', () => {
  it('leave the canvas as soon as the page changes, before the search answers for the new page', () => {
    const { layer, shownAbove } = hits();
    const found = [hit];
    layer.onStore(state('doc:0', found), state('doc:0', []));
    expect(shownAbove[0].destroyed).toBe(false);
    layer.onStore(state('doc:1', found), state('doc:0', found));
    expect(shownAbove[0].destroyed).toBe(true);
    // the new page's own hits show again
    layer.onStore(state('doc:1', [hit]), state('doc:1', found));
    expect(shownAbove.map((g) => g.destroyed)).toEqual([true, false]);
  });
});
