// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { useAppStore } from '../../store/appStore';
import { markup, projectWith } from '../../store/storeTestKit';
import { PropertiesTemplateControls, type TemplateTarget } from './PropertiesTemplateControls';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const initial = useAppStore.getState();
let root: Root | null = null;
let host: HTMLElement;
let addTemplate: ReturnType<typeof vi.fn>;

function render(target: TemplateTarget) {
  act(() => root!.render(<PropertiesTemplateControls target={target} />));
}

const byText = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
const field = () => document.querySelector<HTMLInputElement>('input[placeholder="e.g. 1hr Fire Wall"]');
function type(text: string) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setValue.call(field(), text);
    field()!.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(() => {
  addTemplate = vi.fn(async () => true);
  useAppStore.setState({ ...initial, addTemplate }, true);
  const wall = markup('w', { type: 'linear', pageId: 'doc:1', properties: { name: 'Wall', unitCost: 3, value: 40 } });
  useAppStore.setState({ currentProject: projectWith({ 'doc:1': [wall] }), currentPageId: 'doc:1' });
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the properties panel template controls', () => {
  it('chooses templates for the selected markup, or for the tool with no markup', () => {
    render({ toolType: 'linear', markupId: 'w' });
    click(byText('Choose Template'));
    expect(useAppStore.getState().templateApplyMode).toEqual({ type: 'selection', toolType: 'linear' });
    expect(useAppStore.getState().sidebarView).toBe('templates');

    render({ toolType: 'area', markupId: null });
    click(byText('Choose Template'));
    expect(useAppStore.getState().templateApplyMode).toBeNull();
  });

  it('saves the markup as a template under the typed name, keeping the name while closed unsaved', () => {
    render({ toolType: 'linear', markupId: 'w' });
    click(host.querySelector('button[title="Save as Template"]'));
    expect(document.querySelector('[role=dialog] .modal-text')?.textContent).toBe('Save current properties as a reusable template for linear.');
    click(byText('Save'));
    expect(addTemplate).not.toHaveBeenCalled();

    type('1hr Fire Wall');
    act(() => document.querySelector('.modal-veil')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(document.querySelector('[role=dialog]')).toBeNull();
    click(host.querySelector('button[title="Save as Template"]'));
    expect(field()!.value).toBe('1hr Fire Wall');
    click(byText('Save'));

    expect(addTemplate).toHaveBeenCalledTimes(1);
    const [saved] = addTemplate.mock.calls[0];
    expect(saved).toEqual({
      id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/),
      name: '1hr Fire Wall',
      toolType: 'linear',
      properties: { name: 'Wall', unitCost: 3, value: 40 },
    });
    expect(saved.properties).not.toBe(useAppStore.getState().currentProject!.markups['doc:1'][0].properties);
    expect(document.querySelector('[role=dialog]')).toBeNull();
    click(host.querySelector('button[title="Save as Template"]'));
    expect(field()!.value).toBe('');
  });

  it('saves the tool defaults when no markup is the target', () => {
    render({ toolType: 'count', markupId: null });
    click(host.querySelector('button[title="Save as Template"]'));
    type(' ');
    click(byText('Save'));
    expect(addTemplate.mock.calls[0][0]).toMatchObject({ name: ' ', toolType: 'count', properties: useAppStore.getState().toolDefaults.count });
  });
});
