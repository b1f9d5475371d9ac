// Keys typed into a text field belong to the field, never to a shortcut.

// Inputs that take no typed text: a tick box keeps no letter, so keys go on to the shortcuts.
const KEYLESS_INPUTS = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'image', 'file', 'color']);

export function isTextField(target: EventTarget | null): boolean {
  const el = target as Element | null;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toLowerCase();
  if (tag === 'input') return !KEYLESS_INPUTS.has((el.getAttribute('type') ?? 'text').toLowerCase());
  if (tag === 'textarea' || tag === 'select') return true;
  // Editing is inherited from the nearest element that says either way.
  const host = typeof el.closest === 'function' ? el.closest('[contenteditable]') : null;
  return host !== null && host.getAttribute('contenteditable') !== 'false';
}
