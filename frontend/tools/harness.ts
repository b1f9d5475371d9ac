// Replays pointer and key sequences against a store and a tool manager,
// without pixi or the DOM, the way the canvas hands them on.
import type { CoreChannel } from '../platform/coreCommands';
import type { AppStore } from '../ui/action';
import { appActions } from '../app/actions/appActions';
import { createKeyDispatcher } from '../app/actions/keyDispatcher';
import type { Point } from '../project/markupTypes';
import type { PointerInput } from './toolEvents';
import { ToolManager, type ToolSet } from './toolManager';
import { defaultTools } from './toolSet';

export interface Modifiers {
  shiftKey?: boolean;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}

export interface ToolHarness {
  store: AppStore;
  tools: ToolManager;
  pointerDown(at: Point, modifiers?: Modifiers): void;
  pointerMove(at: Point, modifiers?: Modifiers): void;
  pointerUp(at: Point, modifiers?: Modifiers): void;
  /** A press and release on one spot. */
  click(at: Point, modifiers?: Modifiers): void;
  /** A press at `from`, moves in `steps` equal steps, and the release at `to`. */
  drag(from: Point, to: Point, steps?: number): void;
  /** A key pressed and let go, through the main window's key dispatcher. */
  key(key: string, modifiers?: Modifiers & { repeat?: boolean }): void;
  /** "<tool id>.<state id>" of the tool that takes presses, or null. */
  readonly activeState: string | null;
  /** The canvas zoom the next pointer events carry (a wheel zoom or a fit changes it). */
  zoom: number;
}

function pointer(at: Point, zoom: number, modifiers: Modifiers = {}, button = 0): PointerInput {
  return {
    world: at,
    zoom,
    button,
    shiftKey: modifiers.shiftKey ?? false,
    altKey: modifiers.altKey ?? false,
    ctrlKey: modifiers.ctrlKey ?? false,
    metaKey: modifiers.metaKey ?? false,
  };
}

export interface HarnessOptions {
  /** The tools by id; the canvas's own by default. */
  tools?: ToolSet;
  /** The canvas zoom the pointer events carry. */
  zoom?: number;
  /** The core the tools query; the shell's by default. */
  core?: CoreChannel;
}

export function createToolHarness(store: AppStore, options: HarnessOptions = {}): ToolHarness {
  const tools = new ToolManager(store, options.tools ?? defaultTools, options.core);
  const keys = createKeyDispatcher(appActions, { store, canvas: null, tools, menus: { closeOpen: () => false }, dialogs: { closeNewest: () => false } });
  const harness: ToolHarness = {
    store,
    tools,
    zoom: options.zoom ?? 1,
    pointerDown: (at, modifiers) => tools.pointerDown(pointer(at, harness.zoom, modifiers)),
    pointerMove: (at, modifiers) => tools.pointerMove(pointer(at, harness.zoom, modifiers)),
    pointerUp: (at, modifiers) => tools.pointerUp(pointer(at, harness.zoom, modifiers)),
    click(at, modifiers) {
      harness.pointerDown(at, modifiers);
      harness.pointerUp(at, modifiers);
    },
    drag(from, to, steps = 4) {
      harness.pointerDown(from);
      for (let i = 1; i <= steps; i++) {
        harness.pointerMove({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps });
      }
      harness.pointerUp(to);
    },
    key(key, modifiers = {}) {
      const event = {
        key,
        shiftKey: modifiers.shiftKey ?? false,
        ctrlKey: modifiers.ctrlKey ?? false,
        altKey: modifiers.altKey ?? false,
        metaKey: modifiers.metaKey ?? false,
        repeat: modifiers.repeat ?? false,
        target: null,
        preventDefault: () => {},
      };
      keys.keyDown(event);
      keys.keyUp(event);
    },
    get activeState() {
      const tool = tools.activeTool;
      return tool ? `${tool.id}.${tool.stateId}` : null;
    },
  };
  return harness;
}
