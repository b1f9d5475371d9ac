// Which part of the canvas an input event goes to. Panning comes first (the
// middle button, or Alt with the primary one); a read-only canvas takes no
// other press; while comparing, presses go to the compare overlay; else to
// the tools. A move off the canvas matters only to a press that is held.

export type InputKind = 'down' | 'move' | 'up' | 'menu' | 'dblclick';

export interface InputFacts {
  kind: InputKind;
  /** The button pressed or released (down, up). */
  button: number;
  /** The buttons held (move). */
  buttons: number;
  altKey: boolean;
  /** Whether the event's target is the canvas itself. */
  onCanvas: boolean;
  panning: boolean;
  readOnly: boolean;
  comparing: boolean;
  /** The compare overlay is being dragged into place. */
  compareDragging: boolean;
}

export type Route =
  /** the view starts, follows or ends a pan */
  | 'startPan'
  | 'pan'
  | 'endPan'
  /** the compare overlay's pointer */
  | 'compare'
  /** the tool manager */
  | 'tools'
  /** the tools hear that the pointer left the canvas */
  | 'toolsLeave'
  /** the page's context menu */
  | 'menu'
  | 'ignore';

const PRIMARY = 0;
const MIDDLE = 1;

export function route(f: InputFacts): Route {
  switch (f.kind) {
    case 'down':
      if (f.button === MIDDLE || (f.button === PRIMARY && f.altKey)) return 'startPan';
      if (f.readOnly) return 'ignore';
      return f.comparing ? 'compare' : 'tools';
    case 'move':
      if (f.panning) return f.buttons === 0 ? 'endPan' : 'pan';
      if (f.readOnly) return 'ignore';
      if (f.comparing && (f.compareDragging || f.onCanvas)) return 'compare';
      if (!f.onCanvas && f.buttons === 0) return 'toolsLeave';
      return 'tools';
    case 'up':
      if (f.panning) return 'endPan';
      if (f.readOnly) return 'ignore';
      return f.comparing ? 'compare' : 'tools';
    case 'menu':
      return f.readOnly ? 'ignore' : 'menu';
    case 'dblclick':
      return f.readOnly ? 'ignore' : 'tools';
  }
}
