// Every drawn shape is one undo step: one Ctrl+Z puts the project back as it
// was before the shape's first press.
import type { Project } from '../../project/projectTypes';
import type { Point } from '../../model/markup';
import { pt, rect } from '../../store/storeTestKit';
import type { ToolId } from '../../store/toolDefaults';
import type { NoteTool } from './noteTool';
import { drawSetup } from './drawTestKit';

type Kit = ReturnType<typeof drawSetup>;

const triangle = (x: number): Point[] => [pt(x, 0), pt(x + 100, 0), pt(x + 100, 100)];

function drawArea(kit: Kit, points: Point[]): void {
  kit.state().setActiveTool('area');
  kit.clicks(points);
  kit.h.key('Enter');
}

interface Gesture {
  /** What the project holds before the gesture (not part of the step). */
  before?: (kit: Kit) => void;
  tool: ToolId | null;
  draw: (kit: Kit) => void;
}

const gestures: [string, Gesture][] = [
  ['a segment', { tool: 'segment', draw: (kit) => kit.clicks([pt(0, 0), pt(50, 80)]) }],
  [
    'a second segment of the same markup',
    {
      tool: 'segment',
      before: (kit) => kit.clicks([pt(0, 0), pt(50, 80)]),
      draw: (kit) => kit.clicks([pt(0, 100), pt(60, 100)]),
    },
  ],
  [
    'a linear',
    {
      tool: 'linear',
      draw: (kit) => {
        kit.clicks([pt(0, 0), pt(100, 0), pt(100, 70)]);
        kit.h.key('Enter');
      },
    },
  ],
  [
    'an area',
    {
      tool: 'area',
      draw: (kit) => {
        kit.clicks(rect(0, 0, 100, 80));
        kit.h.key('Enter');
      },
    },
  ],
  [
    'a second shell of an area',
    {
      tool: 'area',
      before: (kit) => drawArea(kit, triangle(0)),
      draw: (kit) => {
        kit.clicks(triangle(300));
        kit.h.key('Enter');
      },
    },
  ],
  [
    'a smart box',
    {
      tool: 'area',
      draw: (kit) => {
        kit.h.click(pt(0, 0));
        kit.h.click(pt(90, 40), { shiftKey: true });
      },
    },
  ],
  [
    'an area finished by a tool change',
    {
      tool: 'area',
      draw: (kit) => {
        kit.clicks(triangle(0));
        kit.h.key('2');
      },
    },
  ],
  [
    'a cut-out',
    {
      tool: null,
      before: (kit) => {
        drawArea(kit, rect(0, 0, 200, 200));
        kit.state().setActiveTool('select');
        kit.state().startCutout(kit.page()[0].id);
      },
      draw: (kit) => {
        kit.clicks(rect(50, 50, 40, 40));
        kit.h.key('Enter');
      },
    },
  ],
  ['a ruler', { tool: 'ruler', draw: (kit) => kit.clicks([pt(0, 0), pt(300, 400)]) }],
  ['a count', { tool: 'count', draw: (kit) => kit.h.click(pt(10, 10)) }],
  ['a further count point', { tool: 'count', before: (kit) => kit.h.click(pt(10, 10)), draw: (kit) => kit.h.click(pt(60, 10)) }],
  [
    'a note with its text',
    {
      tool: 'note',
      draw: (kit) => {
        kit.clicks([pt(10, 20), pt(200, 80)]);
        (kit.h.tools.tool('note') as NoteTool).states.awaitingText.submit('Door 3');
      },
    },
  ],
  ['a freehand stroke', { tool: 'draw', draw: (kit) => kit.h.drag(pt(0, 0), pt(120, 60), 8) }],
  ['a highlight', { tool: 'highlight', draw: (kit) => kit.h.drag(pt(0, 0), pt(120, 60)) }],
  ['a legend', { tool: null, draw: (kit) => kit.state().toggleLegend() }],
];

describe('one drawn shape, one undo step', () => {
  it.each(gestures)('%s is taken back whole by one Ctrl+Z', (_name, gesture) => {
    const kit = drawSetup(gesture.tool);
    gesture.before?.(kit);
    const before: Project = structuredClone(kit.state().currentProject!);
    const entries = kit.steps().length;

    gesture.draw(kit);
    expect(kit.state().currentProject).not.toEqual(before);
    expect(kit.steps()).toHaveLength(entries + 1);

    kit.h.key('z', { ctrlKey: true });
    expect(kit.state().currentProject).toEqual(before);

    kit.h.key('z', { ctrlKey: true, shiftKey: true });
    expect(kit.state().currentProject).not.toEqual(before);
  });

  const cancels: [ToolId, Point[]][] = [
    ['area', triangle(0)],
    ['linear', [pt(0, 0), pt(40, 0)]],
    ['segment', [pt(0, 0)]],
    ['ruler', [pt(0, 0)]],
  ];
  it.each(cancels)('an Escaped %s leaves neither a change nor an undo entry', (tool, points) => {
    const kit = drawSetup(tool);
    const before = structuredClone(kit.state().currentProject!);
    kit.clicks(points);
    kit.h.key('Escape');
    expect(kit.state().currentProject).toEqual(before);
    expect(kit.steps()).toEqual([]);
    expect(kit.state().canUndo).toBe(false);
  });

  it('Ctrl+Z between the presses of a shape takes back that shape only', () => {
    const kit = drawSetup('area');
    drawArea(kit, triangle(0));
    const before = structuredClone(kit.state().currentProject!);
    kit.clicks(triangle(300).slice(0, 2));
    kit.h.key('z', { ctrlKey: true });
    expect(kit.state().currentProject).toEqual(before);
    expect(kit.h.tools.lastPointInProgress()).toBeNull();
    kit.clicks(triangle(600));
    kit.h.key('Enter');
    expect(kit.page().map((m) => m.paths)).toEqual([[triangle(0)], [triangle(600)]]);
  });
});
