import type { Point } from '../../model/markup';
import { pt, rect } from '../../store/storeTestKit';
import type { ToolId } from '../../store/toolDefaults';
import type { NoteTool } from './noteTool';
import { currentNotices, dismissNotice } from '../../platform/notices';
import { drawSetup } from './drawTestKit';

afterEach(() => currentNotices().forEach((n) => dismissNotice(n.id)));

const triangle = (x: number): Point[] => [pt(x, 0), pt(x + 100, 0), pt(x + 100, 100)];

describe('area', () => {
  it('adds shells to one markup until Escape, then starts a new one; each gesture is its own undo step', () => {
    const kit = drawSetup('area');
    kit.clicks(triangle(0));
    kit.h.key('Enter');
    kit.clicks(triangle(200));
    kit.h.key('Enter');
    const [area] = kit.page();
    expect(area).toMatchObject({ type: 'area', pageId: 'doc:0', paths: [triangle(0), triangle(200)] });
    expect(area.properties).toMatchObject({ value: 10000, name: 'Area', unit: 'ft²', holeIndices: [], deduction: false });
    expect(kit.state().selectedMarkupIds).toEqual([area.id]);
    expect(kit.steps()).toEqual(['drawShape', 'drawShape']);

    kit.h.key('Escape');
    kit.clicks(triangle(400));
    kit.h.key('Enter');
    expect(kit.page().map((m) => m.paths)).toEqual([[triangle(0), triangle(200)], [triangle(400)]]);
  });

  it('makes a rectangle from a click and a Shift+click, and the next rectangle a new markup', () => {
    const kit = drawSetup('area');
    kit.h.click(pt(0, 0));
    kit.h.click(pt(100, 50), { shiftKey: true });
    kit.h.click(pt(200, 0));
    kit.h.click(pt(150, 40), { shiftKey: true });
    expect(kit.page().map((m) => m.paths)).toEqual([[[pt(0, 0), pt(100, 0), pt(100, 50), pt(0, 50)]], [[pt(200, 0), pt(150, 0), pt(150, 40), pt(200, 40)]]]);
    expect(kit.page().map((m) => m.properties.value)).toEqual([5000, 2000]);
    expect(kit.h.tools.lastPointInProgress()).toBeNull();

    // a box without extent removes its markup
    kit.h.click(pt(500, 500));
    kit.h.click(pt(500, 500), { shiftKey: true });
    expect(kit.page()).toHaveLength(2);
  });

  it('takes a Shift+click after two vertices, and a Ctrl+click, as a vertex', () => {
    const kit = drawSetup('area');
    kit.h.click(pt(0, 0));
    kit.h.click(pt(100, 0), { ctrlKey: true });
    kit.h.click(pt(100, 100), { shiftKey: true });
    kit.h.key('Enter');
    expect(kit.page().map((m) => m.paths)).toEqual([[[pt(0, 0), pt(100, 0), pt(100, 100)]]]);
  });

  it.each<[string, (kit: ReturnType<typeof drawSetup>) => void, string]>([
    [
      'a flat box',
      (kit) => {
        kit.h.click(pt(0, 0));
        kit.h.click(pt(100, 0), { shiftKey: true });
      },
      'Its corners enclose no area.',
    ],
    [
      'corners on one line',
      (kit) => {
        kit.clicks([pt(0, 0), pt(50, 0), pt(100, 0)]);
        kit.h.key('Enter');
      },
      'Its corners enclose no area.',
    ],
    [
      'two corners',
      (kit) => {
        kit.clicks([pt(0, 0), pt(50, 50)]);
        kit.h.key('Enter');
      },
      'An area needs at least 3 points.',
    ],
    [
      'a shape cut short by a page change',
      (kit) => {
        kit.clicks([pt(0, 0), pt(50, 50), pt(0, 50)]);
        kit.state().setCurrentPageId('doc:1');
      },
      'It was left unfinished when the page, the tool or the mode changed.',
    ],
  ])('drops %s with a notice that says why', (_name, draw, reason) => {
    const kit = drawSetup('area');
    kit.clicks(triangle(200));
    kit.h.key('Enter');
    kit.h.key('Escape');
    const before = kit.page();
    draw(kit);
    expect(kit.page()).toEqual(before);
    expect(
      currentNotices()
        .filter((n) => n.title === 'Shape not kept')
        .map((n) => [n.kind, n.description]),
    ).toEqual([['warning', reason]]);
  });

  it.each<[string, { x: number; y: number }[], string]>([
    ['two points', [pt(20, 20), pt(80, 80)], 'A cut-out needs at least 3 points.'],
    ['three points on one line', [pt(20, 20), pt(50, 50), pt(80, 80)], 'Its corners enclose no area.'],
  ])('ends a cut-out of %s unchanged, with a notice', (_name, points, reason) => {
    const kit = drawSetup('area');
    kit.clicks(rect(0, 0, 200, 200));
    kit.h.key('Enter');
    const [area] = kit.page();
    kit.state().startCutout(area.id);
    kit.clicks(points);
    kit.h.key('Enter');
    expect(kit.page()).toEqual([area]);
    expect(kit.state().isCuttingOut).toBe(false);
    expect(
      currentNotices()
        .filter((n) => n.title === 'Shape not kept')
        .map((n) => n.description),
    ).toEqual([reason]);
  });

  it('keeps a flat shell out of an area that already has shells', () => {
    const kit = drawSetup('area');
    kit.clicks(triangle(0));
    kit.h.key('Enter');
    kit.h.click(pt(200, 0));
    kit.h.click(pt(300, 0), { shiftKey: true });
    expect(kit.page().map((m) => m.paths)).toEqual([[triangle(0)]]);
  });

  it('stores a deduction area with a negative value', () => {
    const kit = drawSetup('area');
    kit.state().updateToolDefault('area', { deduction: true });
    kit.clicks(triangle(0));
    kit.h.key('Enter');
    expect(kit.page()[0].properties).toMatchObject({ deduction: true, value: -5000 });
  });

  it('cuts a hole out of an area and ends the cut-out; too few points end it unchanged', () => {
    const kit = drawSetup('area');
    kit.clicks(rect(0, 0, 200, 200));
    kit.h.key('Enter');
    const id = kit.page()[0].id;
    kit.state().setActiveTool('select');

    kit.state().startCutout(id);
    expect(kit.state().activeTool).toBe('area');
    kit.clicks(rect(50, 50, 20, 20).slice(0, 2));
    expect(kit.h.tools.lastPointInProgress()).toEqual(pt(70, 50));
    kit.h.key('Enter');
    expect(kit.state().isCuttingOut).toBe(false);
    expect(kit.page()[0].paths).toHaveLength(1);

    kit.state().startCutout(id);
    kit.clicks(rect(50, 50, 100, 100));
    kit.h.key('Enter');
    expect(kit.state().isCuttingOut).toBe(false);
    expect(kit.page()).toHaveLength(1);
    expect(kit.page()[0].paths).toEqual([rect(0, 0, 200, 200), rect(50, 50, 100, 100)]);
    expect(kit.page()[0].properties).toMatchObject({ holeIndices: [1], value: 40000 - 10000 });

    // Escape cancels a cut-out and keeps the area as it was
    kit.state().startCutout(id);
    kit.clicks([pt(20, 20), pt(30, 20)]);
    kit.h.key('Escape');
    expect(kit.state().isCuttingOut).toBe(false);
    expect(kit.page()[0].paths).toHaveLength(2);
  });
});

describe('a tool change during a cut-out', () => {
  const starts: [string, (kit: ReturnType<typeof drawSetup>, id: string) => void][] = [
    ['a cut-out of an area', (kit, id) => kit.state().startCutout(id)],
    ['the cut-out flag', (kit) => kit.state().toggleCutoutMode()],
  ];
  it.each(starts)('ends %s: the next linear is a linear and no hole is added', (_name, start) => {
    const kit = drawSetup('area');
    kit.clicks(rect(0, 0, 200, 200));
    kit.h.key('Enter');
    const area = kit.page()[0];
    start(kit, area.id);
    kit.h.click(pt(50, 50));
    kit.h.key('2');
    expect(kit.state().isCutoutMode).toBe(false);
    kit.clicks([pt(20, 20), pt(80, 20), pt(80, 90)]);
    kit.h.key('Enter');
    expect(kit.page().map((m) => [m.type, m.paths.length])).toEqual([
      ['area', 1],
      ['linear', 1],
    ]);
    expect(kit.page()[0]).toEqual(area);

    kit.h.key('1');
    kit.clicks(triangle(300));
    kit.h.key('Enter');
    expect(kit.page().map((m) => m.type)).toEqual(['area', 'linear', 'area']);
  });
});

describe('count', () => {
  it('adds every press to one markup, also when the count tool is chosen again; another tool ends it', () => {
    const kit = drawSetup('count');
    const points = Array.from({ length: 10 }, (_, i) => pt(i * 50, 0));
    kit.clicks(points.slice(0, 5));
    kit.state().setActiveTool('count');
    kit.clicks(points.slice(5));
    expect(kit.page()).toHaveLength(1);
    expect(kit.page()[0]).toMatchObject({ type: 'count', paths: [points], properties: { count: 10, unit: 'ea' } });
    expect(kit.h.tools.lastPointInProgress()).toBeNull();

    kit.state().setActiveTool('linear');
    kit.state().setActiveTool('count');
    kit.h.click(pt(0, 500));
    expect(kit.page().map((m) => m.properties.count)).toEqual([10, 1]);
  });
});

describe('segment', () => {
  it('leaves nothing for a first segment of no length, and puts every further pair into the same markup', () => {
    const kit = drawSetup('segment');
    kit.clicks([pt(10, 10), pt(10, 10)]);
    expect(kit.page()).toEqual([]);

    const pairs = [0, 1, 2, 3].map((i) => [pt(0, i * 100), pt(30, i * 100 + 40)]);
    kit.clicks(pairs.flat());
    expect(kit.page()).toHaveLength(1);
    expect(kit.page()[0]).toMatchObject({ type: 'segment', paths: pairs, properties: { value: 200 } });
  });
});

describe('ruler', () => {
  it('makes one ruler markup per two presses, unmeasured, and drops slips shorter than 0.1', () => {
    const kit = drawSetup('ruler');
    kit.clicks([pt(0, 0), pt(300, 400), pt(0, 100), pt(0, 160)]);
    expect(kit.page().map((m) => [m.type, m.paths])).toEqual([
      ['ruler', [[pt(0, 0), pt(300, 400)]]],
      ['ruler', [[pt(0, 100), pt(0, 160)]]],
    ]);
    expect(kit.page()[0].properties.value).toBe(0);
    kit.clicks([pt(500, 500), pt(500.05, 500)]);
    expect(kit.page()).toHaveLength(2);
    expect(kit.state().activeTool).toBe('ruler');
  });
});

describe('note', () => {
  function placeNote() {
    const kit = drawSetup('note');
    kit.clicks([pt(10, 20), pt(200, 80)]);
    const note = kit.h.tools.tool('note') as NoteTool;
    return { ...kit, note };
  }

  it('opens the text dialog for the placed note and hands over to selecting', () => {
    const { note, state, page } = placeNote();
    expect(note.pendingNoteId).toBe(page()[0].id);
    expect(state().activeTool).toBe('select');
    note.states.awaitingText.submit('  Door 3\n  ');
    expect(note.pendingNoteId).toBeNull();
    expect(page()[0]).toMatchObject({ type: 'note', paths: [[pt(10, 20), pt(200, 80)]], properties: { text: '  Door 3\n  ' } });
  });

  const closings: [string, (note: NoteTool) => void][] = [
    ['cancelled', (note) => note.states.awaitingText.close()],
    ['given blank text', (note) => note.states.awaitingText.submit('  \n ')],
  ];
  it.each(closings)('removes a note whose dialog is %s', (_name, closeWith) => {
    const { note, page } = placeNote();
    closeWith(note);
    expect(note.pendingNoteId).toBeNull();
    expect(page()).toEqual([]);
  });
});

describe('freehand', () => {
  it('keeps pointer moves more than 5 units apart as one stroke, then returns to select', () => {
    const kit = drawSetup('draw');
    kit.h.pointerDown(pt(0, 0));
    for (const x of [3, 6, 9, 12, 20]) kit.h.pointerMove(pt(x, 0));
    kit.h.pointerUp(pt(20, 0));
    expect(kit.page()).toHaveLength(1);
    expect(kit.page()[0]).toMatchObject({ type: 'draw', paths: [[pt(0, 0), pt(6, 0), pt(12, 0), pt(20, 0)]] });
    expect(kit.state().activeTool).toBe('select');
  });

  it('adds no stroke for a press and release without movement, leaves no empty markup, and returns to select', () => {
    const kit = drawSetup('draw');
    kit.h.click(pt(40, 40));
    expect(kit.page()).toEqual([]);
    expect(kit.state().activeTool).toBe('select');
  });
});

describe('highlight', () => {
  const drags: [string, Point, number, boolean][] = [
    ['a click', pt(100, 100), 1, false],
    ['a drag under 10 screen pixels', pt(108, 100), 1, false],
    ['a short drag at a high zoom', pt(106, 100), 2, true],
    ['a drag up and left', pt(40, 60), 1, true],
  ];
  it.each(drags)('%s', (_name, to, zoom, kept) => {
    const kit = drawSetup('highlight', zoom);
    kit.h.drag(pt(100, 100), to);
    if (!kept) {
      expect(kit.page()).toEqual([]);
      expect(kit.state().activeTool).toBe('highlight');
      return;
    }
    const [highlight] = kit.page();
    const [left, right] = [Math.min(100, to.x), Math.max(100, to.x)];
    const [top, bottom] = [Math.min(100, to.y), Math.max(100, to.y)];
    expect(highlight.paths).toEqual([[pt(left, top), pt(right, top), pt(right, bottom), pt(left, bottom)]]);
    expect(highlight.properties).toMatchObject({ name: 'Highlight', color: '#ffff00', alpha: 0.5 });
    expect(kit.state().selectedMarkupIds).toEqual([highlight.id]);
    expect(kit.state().activeTool).toBe('select');
  });

  it('drops the highlight when the window loses the drag', () => {
    const kit = drawSetup('highlight');
    kit.h.pointerDown(pt(0, 0));
    kit.h.pointerMove(pt(80, 80));
    kit.h.tools.interrupt('blur');
    expect(kit.page()).toEqual([]);
    expect(kit.h.tools.currentPreview).toBeNull();
  });
});

describe('cancelling and changing tools', () => {
  const cancelled: [ToolId, Point[]][] = [
    ['area', [pt(0, 0), pt(100, 0)]],
    ['linear', [pt(0, 0)]],
    ['segment', [pt(0, 0)]],
    ['ruler', [pt(0, 0)]],
    ['note', [pt(0, 0)]],
  ];
  it.each(cancelled)('Escape during a new %s deletes its still empty markup and clears the preview', (tool, points) => {
    const kit = drawSetup(tool);
    kit.clicks(points);
    kit.h.pointerMove(pt(50, 50));
    expect(kit.page()).toHaveLength(1);
    kit.h.key('Escape');
    expect(kit.page()).toEqual([]);
    expect(kit.h.tools.currentPreview).toBeNull();
    expect(kit.h.tools.lastPointInProgress()).toBeNull();
  });

  it('Escape keeps the shapes already finished and drops only the points in progress', () => {
    const kit = drawSetup('linear');
    kit.clicks([pt(0, 0), pt(100, 0)]);
    kit.h.key('Enter');
    kit.clicks([pt(0, 200), pt(100, 200)]);
    kit.h.key('Escape');
    expect(kit.page()[0].paths).toEqual([[pt(0, 0), pt(100, 0)]]);
  });

  const switched: [string, ToolId, Point[], Point[][] | null][] = [
    ['stores a polyline of three points', 'linear', [pt(0, 0), pt(100, 0), pt(100, 100)], [[pt(0, 0), pt(100, 0), pt(100, 100)]]],
    ['stores an area of three points', 'area', triangle(0), [triangle(0)]],
    ['drops an area of two points with its markup', 'area', [pt(0, 0), pt(100, 0)], null],
    ['drops a ruler in progress with its markup', 'ruler', [pt(0, 0)], null],
  ];
  it.each(switched)('switching to select %s', (_name, tool, points, paths) => {
    const kit = drawSetup(tool);
    kit.clicks(points);
    kit.state().setActiveTool('select');
    expect(kit.page().map((m) => m.paths)).toEqual(paths ? [paths] : []);
    expect(kit.h.tools.currentPreview).toBeNull();

    // the next shape of the tool starts a markup of its own
    kit.state().setActiveTool(tool);
    kit.clicks(tool === 'ruler' ? [pt(0, 500), pt(50, 500)] : triangle(500));
    kit.h.key('Enter');
    expect(kit.page()).toHaveLength(paths ? 2 : 1);
  });

  it('keeps a shape in progress across a lost window, which a click gesture does not hold', () => {
    const kit = drawSetup('area');
    kit.clicks(triangle(0).slice(0, 2));
    kit.h.tools.interrupt('blur');
    kit.h.click(triangle(0)[2]);
    kit.h.key('Enter');
    expect(kit.page()[0].paths).toEqual([triangle(0)]);
  });

  it('ignores presses of other buttons', () => {
    const kit = drawSetup('count');
    kit.h.tools.pointerDown({ world: pt(0, 0), zoom: 1, button: 2, shiftKey: false, altKey: false, ctrlKey: false, metaKey: false });
    expect(kit.page()).toEqual([]);
  });
});

describe('recording across pages', () => {
  it('continues a recorded linear on other pages as one recording group', () => {
    const kit = drawSetup('linear');
    kit.clicks([pt(0, 0), pt(100, 0)]);
    kit.h.key('Enter');
    const first = kit.page()[0];
    kit.state().setActiveTool('select');

    kit.state().continueRecording(first.id);
    kit.clicks([pt(0, 100), pt(50, 100)]);
    kit.h.key('Enter');
    expect(kit.page()).toHaveLength(1);
    expect(kit.page()[0].paths).toHaveLength(2);

    kit.state().setCurrentPageId('doc:1');
    kit.clicks([pt(0, 0), pt(0, 70)]);
    kit.h.key('Enter');
    const second = kit.page('doc:1')[0];
    expect(second).toMatchObject({ type: 'linear', paths: [[pt(0, 0), pt(0, 70)]] });
    expect(second.properties).toMatchObject({ recordingGroupId: first.id, value: 70, name: 'Linear measurement' });
    expect(kit.state().recordingMarkupId).toBe(second.id);
    expect(kit.state().selectedMarkupIds).toEqual([second.id]);

    kit.state().setCurrentPageId('doc:2');
    kit.clicks([pt(0, 0), pt(20, 0)]);
    kit.h.key('Enter');
    const third = kit.page('doc:2')[0];
    expect(third.id).not.toBe(second.id);
    expect(third.properties.recordingGroupId).toBe(first.id);
    expect(kit.page('doc:0')[0].properties.recordingGroupId).toBeUndefined();
  });

  it('starts a count continuation at zero on the other page', () => {
    const kit = drawSetup('count');
    kit.clicks([pt(0, 0), pt(50, 0)]);
    const first = kit.page()[0];
    kit.state().continueRecording(first.id);
    kit.state().setCurrentPageId('doc:1');
    kit.h.click(pt(10, 10));
    expect(kit.page('doc:1')[0].properties).toMatchObject({ count: 1, recordingGroupId: first.id });
    expect(kit.page()[0].properties.count).toBe(2);
  });
});
