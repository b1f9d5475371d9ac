import { pt } from '../../store/storeTestKit';
import type { ToolId } from '../../store/toolDefaults';
import type { ToolPreview } from '../toolEvents';
import { drawSetup } from './drawTestKit';

// At zoom 2 a 2-pixel line is 1.5 × 2 / 2 world units wide.
const ZOOM = 2;
const solid = (color: string, alpha: number) => ({ color, alpha, width: 1.5, dash: null });

describe('the preview of a shape in progress', () => {
  const cases: [string, ToolId, () => ToolPreview][] = [
    ['an area: the vertices and the pointer', 'area', () => ({ kind: 'area', points: [pt(0, 0), pt(100, 0), pt(100, 100)], style: solid('#3b82f6', 0.3), zoom: ZOOM })],
    [
      'a linear: an open line with vertex dots',
      'linear',
      () => ({ kind: 'polyline', points: [pt(0, 0), pt(100, 0), pt(100, 100)], style: solid('#ef4444', 0.8), dots: true, zoom: ZOOM }),
    ],
  ];
  it.each(cases)('%s', (_name, tool, expected) => {
    const kit = drawSetup(tool, ZOOM);
    kit.clicks([pt(0, 0), pt(100, 0)]);
    kit.h.pointerMove(pt(100, 100));
    expect(kit.h.tools.currentPreview).toEqual(expected());
    kit.h.key('Enter');
    expect(kit.h.tools.currentPreview).toBeNull();
  });

  it('ends at the snap point when the pointer is near a vertex, and follows the dash style of the defaults', () => {
    const kit = drawSetup('segment', ZOOM);
    kit.clicks([pt(0, 0), pt(200, 0)]);
    kit.state().updateToolDefault('segment', { lineType: 'dashed', color: '#112233' });
    kit.h.click(pt(0, 300));
    // 5 world units off the vertex are 10 screen pixels at zoom 2
    kit.h.pointerMove(pt(197, 4));
    expect(kit.h.tools.currentPreview).toEqual({
      kind: 'polyline',
      points: [pt(0, 300), pt(200, 0)],
      style: { color: '#112233', alpha: 0.8, width: 1.5, dash: { dash: 22, gap: 10 } },
      dots: true,
      zoom: ZOOM,
    });
  });

  it('shows the smart box while Shift is held with one vertex, the polygon otherwise', () => {
    const kit = drawSetup('area', ZOOM);
    kit.h.click(pt(0, 0));
    kit.h.pointerMove(pt(80, 40), { shiftKey: true });
    expect(kit.h.tools.currentPreview).toEqual({
      kind: 'box',
      corners: [pt(0, 0), pt(80, 0), pt(80, 40), pt(0, 40)],
      style: solid('#3b82f6', 0.3),
      zoom: ZOOM,
    });
    kit.h.pointerMove(pt(80, 40));
    expect(kit.h.tools.currentPreview).toMatchObject({ kind: 'area', points: [pt(0, 0), pt(80, 40)] });
  });

  it('previews a cut-out with the area defaults', () => {
    const kit = drawSetup('area', ZOOM);
    kit.clicks([pt(0, 0), pt(300, 0), pt(300, 300)]);
    kit.h.key('Enter');
    kit.state().startCutout(kit.page()[0].id);
    kit.h.click(pt(100, 50));
    kit.h.pointerMove(pt(150, 50));
    expect(kit.h.tools.currentPreview).toEqual({ kind: 'area', points: [pt(100, 50), pt(150, 50)], style: solid('#3b82f6', 0.3), zoom: ZOOM });
  });

  it('draws a freehand stroke opaque and without dots, from the raw pointer', () => {
    const kit = drawSetup('draw', ZOOM);
    kit.h.pointerDown(pt(0, 0));
    kit.h.pointerMove(pt(3, 0));
    expect(kit.h.tools.currentPreview).toEqual({ kind: 'polyline', points: [pt(0, 0), pt(3, 0)], style: solid('#000000', 1), dots: false, zoom: ZOOM });
    kit.h.pointerUp(pt(3, 0));
    expect(kit.h.tools.currentPreview).toBeNull();
  });

  it('fills a highlight being dragged at its default alpha', () => {
    const kit = drawSetup('highlight', ZOOM);
    kit.h.pointerDown(pt(50, 50));
    kit.h.pointerMove(pt(10, 90));
    expect(kit.h.tools.currentPreview).toEqual({ kind: 'highlight', corners: [pt(10, 50), pt(50, 50), pt(50, 90), pt(10, 90)], color: '#ffff00', alpha: 0.5 });
    expect(kit.h.tools.lastPointInProgress()).toBeNull();
  });

  it('reports the last point in progress for the cursor badge while a shape runs', () => {
    const kit = drawSetup('linear', ZOOM);
    expect(kit.h.tools.lastPointInProgress()).toBeNull();
    kit.clicks([pt(0, 0), pt(40, 0)]);
    expect(kit.h.tools.lastPointInProgress()).toEqual(pt(40, 0));
    kit.h.key('Enter');
    expect(kit.h.tools.lastPointInProgress()).toBeNull();
  });
});
