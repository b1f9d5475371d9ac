// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeCore } from '../platform/coreTestKit';
import { currentNotices } from '../platform/notices';
import { saveDialog } from '../platform/platform';
import { useAppStore } from '../store/appStore';
import { CoreProvider } from '../ui/CoreProvider';
import { EstimateDialog } from './EstimateDialog';
import { computeEstimateRows } from './estimateRows';
import { item, projectOf, scaleMap } from './estimateTestKit';
import { loadWorkbookLibrary } from './estimateWorkbook';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));
vi.mock('../platform/platform', () => ({ saveDialog: vi.fn(), openDialog: vi.fn() }));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const STORED = { 'est.co.name': 'Acme', 'est.co.city': 'Rye', 'est.co.tax': '10' };
let settings: Record<string, string> = {};
let generate: () => Promise<unknown> = async () => null;
let root: Root;
const send = vi.fn();
let host: HTMLDivElement;

// The dialog starts loading the spreadsheet library when it opens; loaded
// once here, no test pays for it in its own time.
beforeAll(() => loadWorkbookLibrary(), 60_000);
beforeEach(() => {
  send.mockImplementation((async (command: string) => {
    if (command === 'get_all_settings') return settings;
    if (command === 'generate_typst_estimate') return generate();
    return null;
  }) as never);
  useAppStore.setState({
    currentProject: projectOf([item('a', 'count', 'p', { count: 2, unitCost: 50, name: 'Door' })]),
    preferences: { ...useAppStore.getState().preferences, companyInfo: undefined },
  });
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.clearAllMocks();
});

async function open(onClose = vi.fn()) {
  const rows = computeEstimateRows(useAppStore.getState().currentProject, scaleMap({}), undefined, 'imperial');
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () =>
    root.render(
      <CoreProvider core={fakeCore(send)}>
        <EstimateDialog rows={rows} onClose={onClose} />
      </CoreProvider>,
    ),
  );
  return onClose;
}

const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.includes(label))!;
const field = (label: string) =>
  [...host.querySelectorAll('label')].find((l) => [...l.querySelectorAll(':scope > span')].some((s) => s.textContent === label))!.querySelector('input')!;
const click = (label: string) => act(async () => button(label).click());
function type(input: HTMLInputElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const sent = (command: string) => send.mock.calls.filter(([c]) => c === command).map(([, args]) => args);

describe('the estimate dialog', () => {
  it('starts on the business step at first use, continuing only with a name, and stores the defaults', async () => {
    settings = {};
    await open();
    expect(host.textContent).toContain('Business Info');
    expect(button('Continue').disabled).toBe(true);
    type(field('Company Name'), 'Builders Inc');
    type(field('Standard Tax Rate (%)'), '7.5');
    await click('Continue');
    expect(host.textContent).toContain('Job Details');
    expect(useAppStore.getState().preferences.companyInfo).toMatchObject({ name: 'Builders Inc', taxPercent: 7.5 });
    await vi.waitFor(() => expect(currentNotices().map((n) => n.title)).toContain('Business information saved as default.'));
    expect(sent('set_setting')).toContainEqual({ key: 'est.co.tax', value: '7.5' });
    expect(sent('delete_company_logo')).toHaveLength(1);
  });

  it('opens on the job step with stored defaults; Back shows them', async () => {
    settings = STORED;
    await open();
    expect(host.textContent).toContain('Job Details');
    await click('Back');
    expect([field('Company Name').value, field('City').value, field('Standard Tax Rate (%)').value]).toEqual(['Acme', 'Rye', '10']);
  });

  it('exports once at a time, then closes; the job details go to the project with the estimate', async () => {
    settings = STORED;
    let finish: (value: unknown) => void = () => {};
    generate = () => new Promise((resolve) => (finish = resolve));
    vi.mocked(saveDialog).mockResolvedValue('/out/e.pdf');
    const onClose = await open();
    act(() => field('Include Tax').click());
    await click('Continue');
    expect(useAppStore.getState().currentProject?.jobInfo).toMatchObject({ includeTax: true });
    await click('Export Professional PDF');
    expect(button('Export Excel Template').disabled).toBe(true);
    await click('Export Professional PDF');
    const [request] = sent('generate_typst_estimate') as { data: { totals: unknown }; savePath: string }[];
    expect(sent('generate_typst_estimate')).toHaveLength(1);
    expect(request.savePath).toBe('/out/e.pdf');
    expect(request.data.totals).toEqual({ itemsSubtotal: 100, adjustments: 0, tax: 10, grandTotal: 110 });
    await act(async () => finish(null));
    expect(onClose).toHaveBeenCalled();
    expect(currentNotices().map((n) => n.title)).toContain('Estimate PDF generated successfully!');
  });

  it('stays open with the error toast when writing is denied', async () => {
    settings = STORED;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    generate = async () => {
      throw 'open /out/e.pdf: Permission denied';
    };
    vi.mocked(saveDialog).mockResolvedValue('/out/e.pdf');
    const onClose = await open();
    await click('Continue');
    await click('Export Professional PDF');
    expect(onClose).not.toHaveBeenCalled();
    expect(currentNotices().map((n) => n.title)).toContain('Cannot write file — it may be open in another program.');
    expect(button('Export Professional PDF').disabled).toBe(false);
  });
});
