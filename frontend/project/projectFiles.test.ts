import { formatLastModified, outlinePageNames, suggestedFileName, withBvxExtension } from './projectFiles';

describe('formatLastModified', () => {
  const now = new Date('2024-06-10T12:00:00Z');
  const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
  const MIN = 60_000;
  it.each([
    [30_000, 'Just now'],
    [59 * MIN, '59m ago'],
    [90 * MIN, '1h ago'],
    [23 * 60 * MIN + 59 * MIN, '23h ago'],
    [30 * 60 * MIN, 'Yesterday'],
    [3 * 24 * 60 * MIN, '3 days ago'],
    [6 * 24 * 60 * MIN + 23 * 60 * MIN, '6 days ago'],
  ])('%d ms ago reads %s', (ms, text) => {
    expect(formatLastModified(ago(ms), now)).toBe(text);
  });

  it.each([undefined, '', 'yesterday'])('reads an unusable time %j as Unknown', (time) => {
    expect(formatLastModified(time as string, now)).toBe('Unknown');
  });

  it('gives the locale date from a week on', () => {
    const then = ago(8 * 24 * 60 * MIN);
    expect(formatLastModified(then, now)).toBe(new Date(then).toLocaleDateString());
  });
});

describe('file names', () => {
  it.each([
    ['Tower', 'Tower.bvx'],
    ['a/b\\c', 'abc.bvx'],
    ['../../etc/x', '.etcx.bvx'],
    ['Job..final', 'Job.final.bvx'],
    ['Plan.BVX', 'Plan.BVX'],
    ['//', 'Untitled.bvx'],
  ])('suggests %s as %s', (name, file) => {
    const suggested = suggestedFileName(name);
    expect(suggested).toBe(file);
    expect(suggested).not.toContain('..');
  });

  it('appends .bvx only when it is missing', () => {
    expect(withBvxExtension('/tmp/job')).toBe('/tmp/job.bvx');
    expect(withBvxExtension('/tmp/job.Bvx')).toBe('/tmp/job.Bvx');
  });

  it('names a page by the one outline entry that points at it, and no page that several point at', () => {
    const cases: { outline: { title: string; page_idx: number | null }[]; names: [number, string][] }[] = [
      {
        outline: [
          { title: 'A1', page_idx: 0 },
          { title: 'none', page_idx: null },
          { title: 'B2', page_idx: 2 },
        ],
        names: [
          [0, 'A1'],
          [2, 'B2'],
        ],
      },
      {
        outline: [
          { title: 'A1', page_idx: 0 },
          { title: 'again', page_idx: 0 },
          { title: 'B2', page_idx: 2 },
        ],
        names: [[2, 'B2']],
      },
      // a whole set's bookmarks on its cover, and one entry behind them that is right
      {
        outline: [
          { title: 'A0.00 Cover', page_idx: 0 },
          { title: 'A1.01 Site Plan', page_idx: 0 },
          { title: 'A6.01 Signage', page_idx: 0 },
          { title: 'S1.01 Foundations', page_idx: 4 },
        ],
        names: [[4, 'S1.01 Foundations']],
      },
      {
        outline: [
          { title: 'X', page_idx: -1 },
          { title: 'Y', page_idx: -1 },
        ],
        names: [],
      },
    ];
    for (const { outline, names } of cases) expect([...outlinePageNames(outline)]).toEqual(names);
  });
});
