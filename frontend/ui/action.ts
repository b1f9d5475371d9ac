// What a user action is: its label and icon for buttons, its state-derived
// flags, what it does, and the keys that trigger it, all as plain data.
import type { LucideIcon } from 'lucide-react';
import type { createAppStore } from '../store/appStore';
import type { AppState } from '../store/storeTypes';
import type { ToolId } from '../store/toolDefaults';

export type AppStore = ReturnType<typeof createAppStore>;

/** What keys do to the page canvas's view: held-key panning and fitting the page. */
export interface CanvasKeys {
  pressPanKey(key: string): void;
  releasePanKey(key: string): void;
  fitPage(): void;
}

/** The context menu on screen, if any. */
export interface OpenMenus {
  /** Closes the open menu; answers whether there was one. */
  closeOpen(): boolean;
}

/** The dialogs Escape closes (those that offer closing), newest first. */
export interface EscapeDialogs {
  /** Closes the newest one; answers whether there was one. */
  closeNewest(): boolean;
}

/** The page canvas's tools, as far as keys reach them. */
export interface ToolKeys {
  /** Cancels the gesture in progress. */
  cancel(): void;
  /** Finishes the shape in progress. */
  finish(): void;
  /** Whether a gesture is under way (a drag, or a shape between its presses). */
  gestureUnderWay(): boolean;
}

/** Everything an action may act on; handed in, so actions never reach for globals. */
export interface ActionContext {
  readonly store: AppStore;
  /** The mounted page canvas, or null while none is shown. */
  canvas: CanvasKeys | null;
  /** The mounted page canvas's tools, or null while none is shown. */
  tools: ToolKeys | null;
  readonly menus: OpenMenus;
  readonly dialogs: EscapeDialogs;
}

/** Required (true), forbidden (false) or either (absent). Ctrl stands for Ctrl or Cmd. */
export interface ModifierGuard {
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
}

export interface KeyChord extends ModifierGuard {
  /** KeyboardEvent.key, compared without case. */
  key: string;
  ignoreRepeat?: boolean;
  /** Keeps the web view from acting on the key itself. */
  preventDefault?: boolean;
  /** Diagnostic line written when the chord fires. */
  log?: string;
}

/** Keys that act while held: pressed on key down, released on key up. */
export interface HeldKeys extends ModifierGuard {
  keys: readonly string[];
  press(context: ActionContext, key: string): void;
  release(context: ActionContext, key: string): void;
}

/** One icon, or one per resolved theme. */
export type ActionIcon = LucideIcon | { light: LucideIcon; dark: LucideIcon };

export interface Action {
  id: string;
  label: string | ((state: AppState) => string);
  icon: ActionIcon;
  enabled?(state: AppState): boolean;
  /** Present on toggles and tools: whether the button shows pressed. */
  pressed?(state: AppState): boolean;
  /** Absent on actions that only act while their keys are held. */
  run?(context: ActionContext): void | Promise<unknown>;
  chords?: readonly KeyChord[];
  held?: HeldKeys;
  /** Set on the actions that activate a drawing tool. */
  tool?: ToolId;
}

export function labelOf(action: Action, state: AppState): string {
  return typeof action.label === 'function' ? action.label(state) : action.label;
}

export function isEnabled(action: Action, state: AppState): boolean {
  return action.enabled?.(state) ?? true;
}

/** Runs an action from a button or a key; a failure of an asynchronous one is logged, not lost. */
export function runAction(action: Action, context: ActionContext): void {
  try {
    const result = action.run?.(context);
    if (result instanceof Promise) result.catch((error) => console.error(`[Actions] ${action.id} failed:`, error));
  } catch (error) {
    console.error(`[Actions] ${action.id} failed:`, error);
  }
}
