// The canvas's pointer, wheel, double-click, blur and context-menu events,
// each handed where the router says: the view (zoom, pan), the tool manager,
// the compare overlay or the page's menu.
import type { CanvasMenu } from '../../tools/select/contextMenu';
import type { PointerInput } from '../../tools/toolEvents';
import type { ToolManager } from '../../tools/toolManager';
import type { ComparePointer, ComparePointerInput } from '../overlays/compare/comparePointer';
import type { ViewController } from '../view/viewController';
import { route, type InputKind } from './inputRouter';

export interface CanvasInputDeps {
  view: ViewController;
  tools: ToolManager;
  comparePointer: ComparePointer;
  menu: CanvasMenu;
  readOnly: boolean;
  comparing(): boolean;
  /** A pan began: what follows the pointer steps aside. */
  panStarted(): void;
  /** A pan ended: the pointer's own look comes back. */
  panEnded(): void;
}

type ClientPoint = { clientX: number; clientY: number };
type PointerFacts = { button?: number; buttons?: number; altKey?: boolean; target?: EventTarget | null };

export class CanvasInput {
  private canvas: HTMLCanvasElement | null = null;
  private readonly listeners: (() => void)[] = [];

  constructor(private readonly deps: CanvasInputDeps) {}

  attach(canvas: HTMLCanvasElement): void {
    this.canvas = canvas;
    const on = (target: EventTarget, type: string, fn: (e: never) => void, opts?: AddEventListenerOptions) => {
      target.addEventListener(type, fn as EventListener, opts);
      this.listeners.push(() => target.removeEventListener(type, fn as EventListener, opts));
    };
    on(canvas, 'wheel', (e: WheelEvent) => this.wheel(e), { passive: false });
    on(canvas, 'pointerdown', (e: PointerEvent) => this.pointerDown(e));
    on(canvas, 'contextmenu', (e: MouseEvent) => this.contextMenu(e));
    on(window, 'pointermove', (e: PointerEvent) => this.pointerMove(e));
    on(window, 'pointerup', (e: PointerEvent) => this.pointerUp(e));
    on(window, 'pointercancel', () => this.deps.tools.interrupt('pointerLost'));
    on(canvas, 'pointerleave', () => this.deps.tools.pointerLeave());
    on(canvas, 'dblclick', (e: MouseEvent) => {
      if (this.routeOf('dblclick', e) === 'tools') this.deps.tools.finish();
    });
    on(window, 'blur', () => this.blur());
  }

  detach(): void {
    for (const off of this.listeners.splice(0)) off();
    this.deps.comparePointer.endDrag();
    this.canvas = null;
  }

  wheel(e: WheelEvent): void {
    e.preventDefault();
    const rect = (e.currentTarget as HTMLElement | null)?.getBoundingClientRect?.() ?? { left: 0, top: 0 };
    this.deps.view.wheel(e.deltaY, { x: e.clientX - rect.left, y: e.clientY - rect.top });
  }

  private routeOf(kind: InputKind, e: PointerFacts) {
    return route({
      kind,
      button: e.button ?? 0,
      buttons: e.buttons ?? 0,
      altKey: e.altKey ?? false,
      onCanvas: e.target === this.canvas,
      panning: this.deps.view.panning,
      readOnly: this.deps.readOnly,
      comparing: this.deps.comparing(),
      compareDragging: this.deps.comparePointer.dragging,
    });
  }

  private pointerDown(e: PointerEvent): void {
    switch (this.routeOf('down', e)) {
      case 'startPan':
        e.preventDefault();
        this.deps.view.startPan({ x: e.clientX, y: e.clientY });
        this.deps.panStarted();
        if (this.canvas) this.canvas.style.cursor = 'grabbing';
        return;
      case 'compare':
        return this.deps.comparePointer.pointerDown(this.compareEvent(e));
      case 'tools':
        return this.deps.tools.pointerDown(this.toolEvent(e));
    }
  }

  private pointerMove(e: PointerEvent): void {
    switch (this.routeOf('move', e)) {
      case 'pan':
        return this.deps.view.panTo({ x: e.clientX, y: e.clientY });
      case 'endPan':
        return this.endPan();
      case 'compare':
        return this.deps.comparePointer.pointerMove(this.compareEvent(e));
      case 'toolsLeave':
        if (this.deps.tools.pointerPosition) this.deps.tools.pointerLeave();
        return;
      case 'tools':
        return this.deps.tools.pointerMove(this.toolEvent(e));
    }
  }

  private pointerUp(e: PointerEvent): void {
    switch (this.routeOf('up', e)) {
      case 'endPan':
        return this.endPan();
      case 'compare':
        return this.deps.comparePointer.endDrag();
      case 'tools':
        return this.deps.tools.pointerUp(this.toolEvent(e));
    }
  }

  /** The page's own menu replaces the web view's. */
  private contextMenu(e: MouseEvent): void {
    e.preventDefault();
    if (this.routeOf('menu', e) !== 'menu') return;
    void this.deps.menu.open(this.worldAt(e), this.deps.view.state().scale, { x: e.clientX, y: e.clientY });
  }

  private blur(): void {
    this.endPan();
    this.deps.comparePointer.endDrag();
    this.deps.tools.interrupt('blur');
    this.deps.view.releaseKeys();
  }

  private endPan(): void {
    if (this.deps.view.endPan()) this.deps.panEnded();
  }

  private worldAt(e: ClientPoint): { x: number; y: number } {
    const rect = this.canvas?.getBoundingClientRect() ?? { left: 0, top: 0 };
    return this.deps.view.worldAt({ x: e.clientX - rect.left, y: e.clientY - rect.top });
  }

  private compareEvent(e: PointerEvent): ComparePointerInput {
    return { world: this.worldAt(e), clientX: e.clientX, clientY: e.clientY, button: e.button, buttons: e.buttons, shiftKey: e.shiftKey };
  }

  private toolEvent(e: PointerEvent): PointerInput {
    return {
      world: this.worldAt(e),
      zoom: this.deps.view.state().scale,
      button: e.button,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
      ctrlKey: e.ctrlKey,
      metaKey: e.metaKey,
    };
  }
}
