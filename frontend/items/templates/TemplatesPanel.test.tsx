// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { fakeCore } from '../../platform/coreTestKit';
import { useAppStore } from '../../store/appStore';
import { CoreProvider } from '../../ui/CoreProvider';
import type { ItemTemplate } from '../../model/templateRecords';
import { TemplateCategoryList } from './TemplateCategoryList';
import { TemplatesPanel } from './TemplatesPanel';

vi.mock('../../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const initial = useAppStore.getState();
let root: Root | null = null;
let host: HTMLElement;

const subItems = ['A', 'B', 'C', 'D', 'E', 'F'].map((name) => ({ id: name, name, quantityFormula: 'qty', unit: 'ea', unitPrice: 1 }));
const TEMPLATES: ItemTemplate[] = [
  { id: 'b', name: 'Drywall <b>bold</b>', toolType: 'area', properties: { unit: 'ft²', subItems }, source: 'bundled', category: 'Walls' },
  { id: 'u', name: 'Fire wall', toolType: 'linear', properties: { variables: [{ name: 'w', value: 1 }] }, source: 'user', category: 'Walls' },
  { id: 'r', name: 'Roof', description: 'From the catalogue', toolType: 'area', properties: {}, source: 'remote', category: 'Roofing' },
];

const cards = () =>
  [...host.querySelectorAll('.template-card')].map((card) => ({
    name: card.querySelector('.template-name')!.textContent,
    badges: [...card.querySelectorAll('.badge')].map((b) => b.textContent),
    text: card.querySelector('.template-description')!.textContent,
    includes: [...card.querySelectorAll('.template-includes li')].map((li) => li.textContent),
    buttons: [...card.querySelectorAll('footer button')].map((b) => b.getAttribute('title') ?? b.textContent),
  }));
const heading = () => [host.querySelector('.templates-title')!.textContent, host.querySelector('.templates-head p')!.textContent];

function show(state: Partial<ReturnType<typeof useAppStore.getState>>) {
  act(() => useAppStore.setState(state));
}

beforeEach(() => {
  useAppStore.setState({ ...initial, templates: TEMPLATES }, true);
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<TemplatesPanel />));
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the templates panel', () => {
  it('shows a card per template with its source, badges, contents and buttons, text as text', () => {
    expect(heading()).toEqual(['All Templates', '3 templates available']);
    expect(cards()).toEqual([
      {
        name: 'Drywall <b>bold</b>',
        badges: ['Built-in', 'area', 'ft²'],
        text: '0 variables, 6 sub-items',
        includes: ['A', 'B', 'C', 'D', '+2 more'],
        buttons: ['Use Template'],
      },
      {
        name: 'Fire wall',
        badges: ['Custom', 'linear'],
        text: '1 variables, 0 sub-items',
        includes: [],
        buttons: ['Use Template', 'Export template', 'Delete template'],
      },
      { name: 'Roof', badges: ['Cloud', 'area'], text: 'From the catalogue', includes: [], buttons: ['Use Template'] },
    ]);
    expect(host.querySelector('b')).toBeNull();
  });

  it('counts each source at the foot of the sidebar under the name its cards carry', () => {
    act(() =>
      root!.render(
        <CoreProvider core={fakeCore()}>
          <TemplateCategoryList />
          <TemplatesPanel />
        </CoreProvider>,
      ),
    );
    const badges = cards().map((c) => c.badges[0]);
    const foot = [...host.querySelectorAll('.template-sources span')].map((s) => s.textContent);
    expect(foot).toEqual(['Built-in: 1', 'Cloud: 1', 'Custom: 1']);
    for (const badge of badges) expect(foot).toContain(`${badge}: ${badges.filter((b) => b === badge).length}`);
  });

  it('narrows to a category and to the apply mode tool, and says why nothing is listed', () => {
    show({ selectedTemplateCategory: 'Walls', templateApplyMode: { type: 'selection', toolType: 'linear' } });
    expect(heading()).toEqual(['Choose linear Template', '1 compatible template']);
    expect(cards().map((c) => [c.name, c.buttons[0]])).toEqual([['Fire wall', 'Apply to Selection']]);
    show({ templateApplyMode: null, selectedTemplateCategory: 'Roofing' });
    expect(heading()).toEqual(['Roofing', '1 template available']);
    show({ selectedTemplateCategory: 'Empty' });
    expect(host.querySelector('.templates-empty')!.textContent).toBe('No templates in "Empty"Templates will appear here when added to this category');
    show({ templates: [], selectedTemplateCategory: 'All' });
    expect(host.querySelector('.templates-empty')!.textContent).toBe('No templates availableCreate templates from the Properties Panel');
  });
});
