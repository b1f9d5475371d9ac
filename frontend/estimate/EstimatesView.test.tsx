// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../store/appStore';
import { EstimatesView } from './EstimatesView';
import { item, projectOf } from './estimateTestKit';
import { moveColumn, nextSorting } from './estimateTable';
import { formatMoney } from '../model/numberFormat';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the estimates table', () => {
  it('cycles sorting and swaps columns with their neighbours, nothing at the ends', () => {
    expect(nextSorting(null, 'name')).toEqual({ id: 'name', desc: false });
    expect(nextSorting({ id: 'name', desc: false }, 'name')).toEqual({ id: 'name', desc: true });
    expect(nextSorting({ id: 'name', desc: true }, 'name')).toBeNull();
    expect(nextSorting({ id: 'name', desc: true }, 'type')).toEqual({ id: 'type', desc: false });
    expect(moveColumn(['a', 'b', 'c'], 'b', 1)).toEqual(['a', 'c', 'b']);
    expect(moveColumn(['a', 'b', 'c'], 'a', -1)).toEqual(['a', 'b', 'c']);
    expect(moveColumn(['a', 'b', 'c'], 'c', 1)).toEqual(['a', 'b', 'c']);
  });

  it('collapses the sidebar, groups rows with their totals, sorts, and opens the item on click', () => {
    const project = projectOf(
      [
        item('d1', 'count', 'p', { count: 2, unitCost: 10, name: 'Door', group: 'Openings' }),
        item('w1', 'linear', 'p', { value: 3, unit: 'ft', unitCost: 1, name: 'Wall' }),
        item('d2', 'count', 'p', { count: 1, unitCost: 5, name: 'Arch', group: 'Openings' }),
      ],
      { includeTax: true },
    );
    useAppStore.setState({ currentProject: project, sidebarCollapsed: false, sidebarView: 'estimates', selectedMarkupIds: [] });
    useAppStore.getState().setCompanyInfo({ name: 'Acme', taxPercent: 10 });
    const host = document.createElement('div');
    const root = createRoot(host);
    act(() => root.render(<EstimatesView />));
    expect(useAppStore.getState().sidebarCollapsed).toBe(true);
    expect(host.querySelector('.estimates-summary')!.textContent).toBe(
      `Job • 3 items • Subtotal: ${formatMoney(28)} • Tax: ${formatMoney(2.8)} • Total: ${formatMoney(30.8)}`,
    );
    const names = () => [...host.querySelectorAll('tbody tr')].map((r) => r.querySelector('.estimate-name, .estimate-group-name')!.textContent);
    expect(names()).toEqual(['OPENINGS (2)', 'Door', 'Arch', 'UNGROUPED (1)', 'Wall']);
    const header = [...host.querySelectorAll('th')].find((th) => th.textContent === 'Name')!;
    act(() => header.click());
    expect(header.textContent).toBe('Name ↑');
    expect(names()).toEqual(['OPENINGS (2)', 'Arch', 'Door', 'UNGROUPED (1)', 'Wall']);
    act(() => (host.querySelector('.estimate-group-row') as HTMLElement).click());
    expect(names()).toEqual(['OPENINGS (2)', 'UNGROUPED (1)', 'Wall']);
    expect(useAppStore.getState().estimateGroupsExpanded).toEqual({ Openings: false });
    act(() => (host.querySelector('[data-row-id="w1"]') as HTMLElement).click());
    expect(useAppStore.getState()).toMatchObject({ sidebarCollapsed: false, sidebarView: 'properties', selectedMarkupIds: ['w1'] });
    act(() => root.unmount());
  });

  it('lists the columns by their labels in the column menu and writes amounts grouped in the locale', () => {
    const project = projectOf([item('s', 'count', 'p', { count: 1, unitCost: 19252.5, name: 'Slab' })]);
    useAppStore.setState({ currentProject: project, sidebarCollapsed: true, sidebarView: 'estimates' });
    const host = document.createElement('div');
    const root = createRoot(host);
    act(() => root.render(<EstimatesView />));
    const grouped = `$${(19252.5).toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
    expect(grouped).toMatch(/^\$19\D252\.50$/);
    expect([host.querySelector('td.col-unitPrice')!.textContent, host.querySelector('td.col-grandTotal')!.textContent]).toEqual([grouped, grouped]);
    const menuButton = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Toggle Columns')!;
    act(() => menuButton.click());
    const switches = [...host.querySelectorAll('[role="menuitemcheckbox"]')].map((b) => b.textContent);
    expect(switches).toEqual(['Color', 'Type', 'Quantity', 'Unit Price', 'Waste %', 'Markup %', 'Total', 'Group']);
    const reorder = [...host.querySelectorAll('.estimate-reorder span')].map((s) => s.textContent);
    expect(reorder).toEqual(['Color', 'Name', 'Quantity', 'Unit Price', 'Total']);
    expect(host.querySelector('[aria-label="Move Unit Price left"]')).not.toBeNull();
    act(() => root.unmount());
  });
});
