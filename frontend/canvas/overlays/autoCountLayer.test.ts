// @vitest-environment jsdom
import { Container } from 'pixi.js';
import type { AppState } from '../../store/storeTypes';
import type { AutoCountCandidate } from '../../store/autoCountSlice';
import type { ViewState } from '../../model/viewMath';
import { AutoCountLayer } from './autoCountLayer';
import { drawAutoCountOverlay } from './autoCountOverlay';

vi.mock('./autoCountOverlay', () => ({ drawAutoCountOverlay: vi.fn(() => ({ onScreen: 1, bounds: null })) }));

const candidate = (id: string, pageId = 'doc:0'): AutoCountCandidate => ({
  id,
  pageId,
  center: { x: 10, y: 10 },
  bbox: { x: 0, y: 0, width: 20, height: 20 },
  score: 0.9,
  status: 'accepted',
});

function layer() {
  let state = { isAutoCountActive: true, autoCountCandidates: [candidate('a')], currentPageId: 'doc:0' } as unknown as AppState;
  let view: ViewState = { x: 0, y: 0, scale: 1 };
  const overlay = new AutoCountLayer({ store: { getState: () => state }, view: () => view, screen: () => ({ width: 800, height: 600 }), requestFrame: () => {} });
  overlay.attach(new Container());
  return {
    overlay,
    set: (change: Partial<AppState>) => (state = { ...state, ...change } as AppState),
    moveView: (next: ViewState) => (view = next),
  };
}

describe('the automatic count layer', () => {
  beforeEach(() => {
    vi.mocked(drawAutoCountOverlay).mockClear();
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });

  it('redraws in a frame only when the candidates, the page or the view changed', () => {
    const { overlay, set, moveView } = layer();
    const drawsAfter = (change: () => void) => {
      vi.mocked(drawAutoCountOverlay).mockClear();
      change();
      overlay.beforeFrame();
      return vi.mocked(drawAutoCountOverlay).mock.calls.length;
    };
    expect(drawsAfter(() => {})).toBe(1);
    expect(drawsAfter(() => {})).toBe(0);
    expect(drawsAfter(() => moveView({ x: 5, y: 0, scale: 1 }))).toBe(1);
    expect(drawsAfter(() => set({ autoCountCandidates: [candidate('a'), candidate('b')] }))).toBe(1);
    expect(drawsAfter(() => set({ currentPageId: 'doc:1', autoCountCandidates: [candidate('c', 'doc:1')] }))).toBe(1);
    expect(drawsAfter(() => {})).toBe(0);
  });

  it('draws nothing when counting is off, and again when it comes back', () => {
    const { overlay, set } = layer();
    overlay.beforeFrame();
    set({ isAutoCountActive: false });
    overlay.beforeFrame();
    vi.mocked(drawAutoCountOverlay).mockClear();
    set({ isAutoCountActive: true });
    overlay.beforeFrame();
    expect(drawAutoCountOverlay).toHaveBeenCalledOnce();
  });
});
