// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { useAppStore } from '../store/appStore';
import { CutoutBanner } from './CutoutBanner';
import { NOTE_FOCUS_DELAY_MS, NoteDialog } from './NoteDialog';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

function render(element: React.ReactElement): HTMLElement {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(element));
  return host;
}

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function type(field: HTMLTextAreaElement, text: string): void {
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    setValue.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function press(field: HTMLElement, key: string, shiftKey = false): void {
  act(() => {
    field.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));
  });
}

describe('the note dialog', () => {
  function open() {
    vi.useFakeTimers();
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    const host = render(<NoteDialog onSubmit={onSubmit} onClose={onClose} />);
    const field = host.querySelector('textarea')!;
    return { host, field, onSubmit, onClose };
  }

  it('asks for the text with its own words and takes the focus once it is up', () => {
    const { host, field } = open();
    expect(host.querySelector('[role="dialog"]')!.getAttribute('aria-label')).toBe('Add Note');
    expect(host.querySelector('.modal-title')!.textContent).toBe('Add Note');
    expect(host.querySelector('.modal-text')!.textContent).toBe('Enter the text for this note annotation.');
    expect(host.querySelector('label')!.textContent).toBe('Note Text');
    expect(field.placeholder).toBe('Enter your note...');
    expect([...host.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Cancel', 'Add Note']);
    expect(document.activeElement).not.toBe(field);
    act(() => vi.advanceTimersByTime(NOTE_FOCUS_DELAY_MS));
    expect(document.activeElement).toBe(field);
  });

  it('submits with Enter, keeps Shift+Enter for a new line, and closes with Escape or Cancel', () => {
    const { host, field, onSubmit, onClose } = open();
    type(field, 'Door 3');
    press(field, 'Enter', true);
    expect(onSubmit).not.toHaveBeenCalled();
    press(field, 'Enter');
    expect(onSubmit).toHaveBeenCalledWith('Door 3');
    press(field, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => host.querySelector<HTMLButtonElement>('button')!.click());
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('the cut-out banner', () => {
  it('shows while a cut-out is being drawn', () => {
    const host = render(<CutoutBanner />);
    expect(host.textContent).toBe('');
    act(() => useAppStore.setState({ isCuttingOut: true }));
    expect(host.textContent).toBe('CUTOUT MODE - Draw polygon to remove area. Press Enter to finish, Esc to cancel.');
    act(() => useAppStore.setState({ isCuttingOut: false }));
    expect(host.textContent).toBe('');
  });
});
