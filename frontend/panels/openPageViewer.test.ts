import { createWebviewWindow } from '../platform/platform';
import { toast } from '../platform/notices';
import { openPageViewer } from './openPageViewer';

vi.mock('../platform/platform', () => ({ createWebviewWindow: vi.fn() }));
vi.mock('../platform/notices', () => ({ toast: { error: vi.fn() } }));

describe('opening a page in a viewer window', () => {
  beforeEach(() => vi.clearAllMocks());

  it('asks for a fresh viewer window on the page', async () => {
    vi.mocked(createWebviewWindow).mockResolvedValue(null);
    await openPageViewer('p1', 'doc:2', true, 'brevantile-ui://app');
    await openPageViewer('p1', 'doc:2', true, 'brevantile-ui://app');
    const [first, second] = vi.mocked(createWebviewWindow).mock.calls.map(([options]) => options);
    expect(first).toMatchObject({ url: 'brevantile-ui://app/?mode=viewer&projectId=p1&pageId=doc%3A2', title: 'Page Viewer', width: 1000, height: 800 });
    expect(first.label).toMatch(/^viewer-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(second.label).not.toBe(first.label);
    expect(toast.error).not.toHaveBeenCalled();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('logs a failed creation and, from the list view (%s), shows it %d time(s)', async (fromList, notices) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(createWebviewWindow).mockRejectedValue('the window service refused');
    await expect(openPageViewer('p1', 'doc:0', fromList, 'brevantile-ui://app')).resolves.toBeUndefined();
    expect(log).toHaveBeenCalledWith('Failed to open window', 'the window service refused');
    expect(vi.mocked(toast.error).mock.calls).toEqual(Array(notices).fill(['Failed to open new window']));
  });
});
