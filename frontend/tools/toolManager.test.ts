import { fakeCore } from '../platform/coreTestKit';
import type { Send } from '../platform/coreCommands';
import type { Point } from '../project/markupTypes';
import { markup, projectWith, pt, testStore } from '../store/storeTestKit';
import type { ToolContext, ToolPointerEvent } from './toolEvents';
import { createToolHarness } from './harness';
import { Tool, ToolState } from './toolState';

const invokeMock = vi.fn<Send>(async () => true);
const core = fakeCore(invokeMock);

function setup() {
  const kit = testStore({ core });
  kit.store.setState({
    currentProject: projectWith({ 'doc:0': [markup('m', { paths: [[pt(0, 0), pt(10, 0)]] })] }),
    currentPageId: 'doc:0',
  });
  return { ...kit, state: kit.store.getState };
}

describe('calibration through the tool manager', () => {
  it('turns two presses and a typed length into the page scale, without an undo entry', () => {
    const { store, state } = setup();
    const h = createToolHarness(store);
    state().setIsCalibrating(true);
    expect(h.activeState).toBe('calibration.idle');

    h.click(pt(100, 100));
    h.pointerMove(pt(200, 100));
    expect(h.tools.currentPreview).toEqual({ kind: 'line', from: pt(100, 100), to: pt(200, 100), width: 2, color: '#3b82f6' });
    h.click(pt(100, 316));
    expect(h.activeState).toBe('calibration.awaitingLength');
    expect(h.tools.calibration.pendingDistance).toBe(216);
    expect(h.tools.currentPreview).toBeNull();

    const prompt = h.tools.calibration.states.awaitingLength;
    expect(prompt.submit('abc', 'ft')).toBe(false);
    expect(prompt.submit('', 'ft')).toBe(false);
    expect(h.activeState).toBe('calibration.awaitingLength');

    // a marked length is feet whatever unit button is chosen
    expect(prompt.submit('1\' 6"', 'm')).toBe(true);
    expect(state().currentProject!.pageMetadata['doc:0'].scale).toMatchObject({ id: 'custom', pixelsPerFoot: 144, displayUnit: 'ft' });
    expect(state().isCalibrating).toBe(false);
    expect(h.activeState).toBe('select.idle');
    expect(state().canUndo).toBe(false);

    state().setIsCalibrating(true);
    expect(h.activeState).toBe('calibration.idle');
  });

  it('cancels: closing the dialog stores nothing, Escape and a page change drop the first point', () => {
    const { store, state } = setup();
    const h = createToolHarness(store);
    state().setIsCalibrating(true);
    h.click(pt(0, 0));
    h.click(pt(50, 0));
    h.tools.calibration.states.awaitingLength.close();
    expect(state().isCalibrating).toBe(false);
    expect(state().currentProject!.pageMetadata['doc:0']).toBeUndefined();

    state().setIsCalibrating(true);
    h.click(pt(0, 0));
    h.click(pt(50, 0));
    h.key('Escape');
    expect(state().isCalibrating).toBe(false);

    state().setIsCalibrating(true);
    h.click(pt(0, 0));
    h.pointerMove(pt(5, 5));
    h.key('Escape');
    expect(h.activeState).toBe('calibration.idle');
    expect(h.tools.currentPreview).toBeNull();

    h.click(pt(0, 0));
    state().setCurrentPageId('doc:1');
    expect(h.activeState).toBe('calibration.idle');
    expect(state().isCalibrating).toBe(true);
  });

  it('snaps each end to a markup vertex, even with snapping off and Shift held', () => {
    const { store, state } = setup();
    const h = createToolHarness(store);
    state().addMarkup(markup('far', { paths: [[pt(216, 0), pt(216, 50)]] }));
    state().setSnapEnabled(false);
    state().setIsCalibrating(true);
    h.click(pt(2, 1), { shiftKey: true });
    h.pointerMove(pt(200, 0));
    h.click(pt(226, 0));
    expect(h.tools.calibration.pendingDistance).toBe(216);
  });

  it('takes no press while comparing, even when calibration was on before', () => {
    const { store, state } = setup();
    const h = createToolHarness(store);
    state().setIsCalibrating(true);
    h.click(pt(0, 0));
    state().startCompare();
    expect(h.activeState).toBeNull();
    h.click(pt(10, 10));
    expect(h.tools.calibration.stateId).toBe('idle');
  });
});

/** A drag of the selection: the shape of every drag gesture that commits as it moves. */
class DragIdle extends ToolState {
  readonly id = 'idle';
  constructor(private readonly tool: Tool<DragStates>) {
    super();
  }
  pointerDown(event: ToolPointerEvent): void {
    this.tool.transition('dragging', { last: event.world });
  }
}

class DragDragging extends ToolState<{ last: Point }> {
  readonly id = 'dragging';
  readonly historyBatch = 'moveSelectionBatch';
  private last: Point = pt(0, 0);
  constructor(private readonly tool: Tool<DragStates>) {
    super();
  }
  enter({ last }: { last: Point }): void {
    this.last = last;
  }
  pointerMove(event: ToolPointerEvent): void {
    this.tool.context.store.getState().moveSelection({ x: event.world.x - this.last.x, y: event.world.y - this.last.y });
    this.last = event.world;
  }
  pointerUp(): void {
    this.tool.transition('idle', undefined);
  }
}

type DragStates = { idle: DragIdle; dragging: DragDragging };

class DragTool extends Tool<DragStates> {
  readonly id = 'drag';
  constructor(context: ToolContext) {
    super(context, (tool) => ({ idle: new DragIdle(tool), dragging: new DragDragging(tool) }), 'idle');
  }
}

describe('the cursor badge names what the held keys do', () => {
  it.each<[string, boolean, { shiftKey?: boolean; ctrlKey?: boolean }, number, string | null]>([
    ['Shift with snapping on', true, { shiftKey: true }, 0, 'Snap off'],
    ['Shift with snapping off', false, { shiftKey: true }, 0, 'Snap on'],
    ['Shift after the first corner', true, { shiftKey: true }, 1, 'Box · Snap off'],
    ['Shift after the first corner with snapping off', false, { shiftKey: true }, 1, 'Box · Snap on'],
    ['Shift after two corners', true, { shiftKey: true }, 2, 'Snap off'],
    ['Ctrl after the first corner', true, { ctrlKey: true }, 1, null],
    ['no key', true, {}, 1, null],
  ])('%s', (_name, snapEnabled, keys, corners, hint) => {
    const { store, state } = setup();
    state().setPageScale('doc:0', { id: 's', name: 's', category: 'custom', pixelsPerFoot: 54, displayUnit: 'ft' });
    const h = createToolHarness(store);
    state().setSnapEnabled(snapEnabled);
    state().setActiveTool('area');
    for (let i = 0; i < corners; i++) h.click(pt(100 + 50 * i, 100 + 30 * i));
    h.pointerMove(pt(300, 300), keys);
    expect(h.tools.modifierHint).toBe(hint);
  });

  it('says nothing of Shift while calibrating, which always snaps', () => {
    const { store, state } = setup();
    const h = createToolHarness(store);
    state().setIsCalibrating(true);
    h.pointerMove(pt(300, 300), { shiftKey: true });
    expect(h.tools.modifierHint).toBeNull();
  });
});

describe('a gesture owns its history batch', () => {
  function dragSetup() {
    vi.useFakeTimers();
    invokeMock.mockClear();
    const kit = setup();
    const h = createToolHarness(kit.store, { tools: { select: (context) => new DragTool(context) } });
    // one recorded step before the drag, to undo afterwards
    kit.state().addMarkup(markup('n', { paths: [[pt(0, 50), pt(10, 50)]] }));
    kit.state().setSelectedMarkupIds(['m']);
    return { ...kit, h };
  }
  afterEach(() => vi.useRealTimers());

  it('records a finished drag as one undo step', () => {
    const { h, state, services } = dragSetup();
    h.drag(pt(0, 0), pt(30, 0));
    expect(state().currentProject!.markups['doc:0'][0].paths[0][0]).toEqual(pt(30, 0));
    expect(services.history.past.map((e) => e.actionType)).toEqual(['addMarkup', 'moveSelectionBatch']);
    void state().undo();
    expect(state().currentProject!.markups['doc:0'][0].paths[0][0]).toEqual(pt(0, 0));
  });

  const interruptions: [string, (kit: ReturnType<typeof dragSetup>) => void][] = [
    ['Escape', ({ h }) => h.key('Escape')],
    ['a tool change', ({ state }) => state().setActiveTool('ruler')],
    ['a page change', ({ state }) => state().setCurrentPageId('doc:1')],
    ['a blur', ({ h }) => h.tools.interrupt('blur')],
  ];

  it.each(interruptions)('puts the project back when %s cuts the drag short, and records nothing', (_name, cut) => {
    const kit = dragSetup();
    const { h, state, services } = kit;
    const before = state().currentProject!.markups;
    h.pointerDown(pt(0, 0));
    h.pointerMove(pt(15, 0));
    h.pointerMove(pt(40, 5));
    cut(kit);
    expect(h.tools.activeTool?.stateId ?? 'idle').toBe('idle');
    expect(state().currentProject!.markups).toEqual(before);
    expect(services.history.past.map((e) => e.actionType)).toEqual(['addMarkup']);
    expect(services.history.isBatchOpen).toBe(false);

    // the core gets the geometry back too
    vi.advanceTimersByTime(200);
    const lastUpdate = invokeMock.mock.calls.filter(([cmd]) => cmd === 'markup_update').at(-1)?.[1] as { markup: { paths: Point[][] } };
    expect(lastUpdate.markup.paths[0][0]).toEqual(pt(0, 0));

    // and undo still works
    void state().undo();
    expect(state().currentProject!.markups['doc:0'].map((m) => m.id)).toEqual(['m']);
    expect(state().canRedo).toBe(true);
  });
});
