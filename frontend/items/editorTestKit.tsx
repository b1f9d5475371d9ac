// Rendering and input helpers for the item editors' tests (jsdom).
import { act, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

export function render(element: ReactElement): HTMLElement {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(element));
  return host;
}

export function rerender(element: ReactElement): void {
  act(() => root!.render(element));
}

export function unmount(): void {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
}

type Editable = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

/** Sets a field's value the way typing or choosing does, so that React sees the change. */
export function enter(field: Editable, value: string): void {
  const proto = Object.getPrototypeOf(field) as object;
  Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(field, value);
  act(() => {
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

export function click(element: Element | null): void {
  if (!element) throw new Error('nothing to click');
  act(() => (element as HTMLElement).click());
}

/** The control a label names, by the label's exact text. */
export function fieldLabelled<T extends Element = HTMLInputElement>(host: ParentNode, text: string): T {
  const label = [...host.querySelectorAll('label')].find((l) => l.textContent?.trim() === text);
  const control = label?.htmlFor ? document.getElementById(label.htmlFor) : label?.querySelector('input');
  if (!control) throw new Error(`no field labelled "${text}"`);
  return control as unknown as T;
}

export function buttonNamed(host: ParentNode, name: string): HTMLButtonElement {
  const button = [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === name || b.getAttribute('aria-label') === name);
  if (!button) throw new Error(`no button "${name}"`);
  return button;
}

export function texts(host: ParentNode, selector: string): string[] {
  return [...host.querySelectorAll(selector)].map((e) => e.textContent?.trim() ?? '');
}
