// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { useAppStore } from '../store/appStore';
import { markup, projectWith } from '../store/storeTestKit';
import { PageList } from './PageList';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const initial = useAppStore.getState();
let root: Root | null = null;
let host: HTMLElement;

const PAGES = 5000;
const drawnPages = () => [...host.querySelectorAll('.page-row')].map((row) => row.id.replace('page-item-', ''));
const scroller = () => host.querySelector('.page-list-scroll') as HTMLElement;

function scrollTo(top: number) {
  act(() => {
    scroller().scrollTop = top;
    scroller().dispatchEvent(new Event('scroll'));
  });
}

beforeEach(() => {
  useAppStore.setState(initial, true);
  useAppStore.setState({
    currentProject: projectWith(
      { 'big:4000': [markup('m', { pageId: 'big:4000' })] },
      {
        pdfs: [
          { id: 'small', name: 'small.pdf', pageCount: 2, url: '', fileSize: 0, path: '/small.pdf' },
          { id: 'big', name: 'big.pdf', pageCount: PAGES, url: '', fileSize: 0, path: '/big.pdf', deletedPageIndices: [1] },
        ],
        pageMetadata: { 'big:4000': { name: 'Roof Plan' } },
      },
    ),
    currentPageId: 'big:4000',
  });
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<PageList />));
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the page list of a document of thousands of pages', () => {
  it('draws the first rows only, with the space of the others kept', () => {
    const pages = drawnPages();
    expect(pages.slice(0, 4)).toEqual(['small:0', 'small:1', 'big:0', 'big:2']);
    expect(pages.length).toBeLessThan(100);
    expect(host.querySelectorAll('.document-header').length).toBe(2);
    // The list is as long as all its rows: 2 headers and 2 + 4999 pages.
    const heights = [...host.querySelectorAll<HTMLElement>('.page-list > *')].map((el) => parseFloat(el.style.height));
    expect(heights.reduce((a, b) => a + b, 0)).toBe((2 + 2 + PAGES - 1) * 30);
  });

  it('scrolled far down, draws the rows there with their names, marks and current page', () => {
    // Row of big:4000: 2 headers, small's 2 pages, big's 3999 pages before it (one hidden).
    scrollTo((2 + 2 + 3999) * 30 - 300);
    const pages = drawnPages();
    expect(pages).toContain('big:4000');
    expect(pages).not.toContain('big:0');
    expect(pages.length).toBeLessThan(100);
    const row = host.querySelector('[id="page-item-big:4000"]')!;
    expect(row.querySelector('.page-name')?.textContent).toBe('Roof Plan');
    expect(row.className).toContain('current');
    expect(row.querySelector('.takeoff-dot')).not.toBeNull();
  });

  it('a collapsed document leaves only its header, and the other pages move up', () => {
    act(() => (host.querySelector('[data-pdf-id="big"] .row-button') as HTMLElement).click());
    expect(drawnPages()).toEqual(['small:0', 'small:1']);
    expect(host.querySelector('[data-pdf-id="big"]')?.textContent).toContain(`${PAGES} pgs`);
  });
});
