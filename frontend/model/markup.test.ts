import { isDegenerate, measureMarkup, migrateCountMarkups, type Markup } from './markup';
import type { Project } from '../project/projectTypes';

const p = (x: number, y: number) => ({ x, y });
const rect = (x: number, y: number, w: number, h: number) => [p(x, y), p(x + w, y), p(x + w, y + h), p(x, y + h)];

describe('measureMarkup', () => {
  it('subtracts holes from the shell, negates a deduction, and keeps it above the near-zero rule', () => {
    const paths = [rect(0, 0, 10, 10), rect(2, 2, 4, 4)];
    const plain = measureMarkup(paths, 'area', { holeIndices: [1], color: '#3b82f6' });
    expect(plain).toEqual({ holeIndices: [1], color: '#3b82f6', value: 84, deduction: false });
    const deducted = measureMarkup(paths, 'area', { holeIndices: [1], deduction: true });
    expect(deducted.value).toBe(-84);
    expect(isDegenerate('area', deducted)).toBe(false);
  });

  it('counts a deduction only when the flag is exactly true', () => {
    expect(measureMarkup([rect(0, 0, 2, 2)], 'area', { deduction: 'yes' })).toMatchObject({ deduction: false, value: 4 });
    expect(measureMarkup([rect(0, 0, 2, 2)], 'area')).toMatchObject({ holeIndices: [], value: 4 });
  });

  it('clamps holes larger than the shell to 0 and warns once per measurement', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const props = measureMarkup([rect(0, 0, 2, 2), rect(0, 0, 5, 5)], 'area', { holeIndices: [1] });
    expect(props.value).toBe(0);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[markup] holes exceed shell for area markup; clamping to 0');
    warn.mockRestore();
  });

  it('sums the lengths of every path for lengths and rulers', () => {
    const paths = [
      [p(0, 0), p(3, 0)],
      [p(0, 0), p(0, 4)],
    ];
    expect(measureMarkup(paths, 'linear', {}).value).toBe(7);
    expect(measureMarkup(paths, 'ruler', {}).value).toBe(7);
    const zero = measureMarkup([[p(5, 5), p(5, 5)]], 'segment', {});
    expect(zero.value).toBe(0);
    expect(isDegenerate('segment', zero)).toBe(true);
  });

  it('counts the points of the first path only', () => {
    expect(measureMarkup([[p(0, 0), p(1, 1), p(2, 2)], [p(3, 3)]], 'count', {}).count).toBe(3);
    expect(measureMarkup([], 'count', undefined)).toEqual({ count: 0 });
  });

  it.each(['note', 'draw', 'highlight', 'legend'])('leaves %s properties as they are', (type) => {
    const props = { color: '#000000' };
    const measured = measureMarkup([rect(0, 0, 5, 5)], type, props);
    expect(measured).toEqual(props);
    expect(measured).not.toHaveProperty('value');
  });

  it('never changes the object it is given', () => {
    const props = { holeIndices: [1], value: 3 };
    measureMarkup([rect(0, 0, 10, 10), rect(1, 1, 1, 1)], 'area', props);
    expect(props).toEqual({ holeIndices: [1], value: 3 });
  });
});

describe('near-zero rule', () => {
  it.each([
    ['area', 0.0001, true],
    ['area', -0.0001, true],
    ['linear', 0.00011, false],
    ['segment', 0, true],
    ['ruler', 0, false],
    ['count', 0, false],
  ] as const)('%s with value %d degenerate: %s', (type, value, expected) => {
    expect(isDegenerate(type, { value })).toBe(expected);
  });

  it('needs a value to be degenerate', () => {
    expect(isDegenerate('area', {})).toBe(false);
  });
});

describe('migrateCountMarkups', () => {
  const count = (paths: Markup['paths']): Markup => ({ id: 'c', type: 'count', pageId: 'd:0', paths, properties: { count: 3 } });
  const project = (markups: Record<string, Markup[]>): Project => ({
    id: 'p',
    name: 'P',
    pdfs: [],
    markups,
    pageMetadata: {},
    createdAt: '2024-01-01T00:00:00.000Z',
    updatedAt: '2024-01-01T00:00:00.000Z',
  });

  it('merges several paths into one, recounts, and stamps the project', () => {
    const before = project({
      'd:0': [
        count([
          [p(0, 0), p(1, 0), p(2, 0)],
          [p(3, 0), p(4, 0)],
        ]),
      ],
    });
    const after = migrateCountMarkups(before);
    expect(after).not.toBe(before);
    expect(after.markups['d:0'][0].paths).toEqual([[p(0, 0), p(1, 0), p(2, 0), p(3, 0), p(4, 0)]]);
    expect(after.markups['d:0'][0].properties.count).toBe(5);
    expect(after.updatedAt).not.toBe(before.updatedAt);
    expect(before.markups['d:0'][0].paths).toHaveLength(2);
  });

  it('answers the very same project when nothing needs a change', () => {
    const before = project({ 'd:0': [count([[p(0, 0)]])] });
    expect(migrateCountMarkups(before)).toBe(before);
    const withoutMarkups = { ...before, markups: undefined } as unknown as Project;
    expect(migrateCountMarkups(withoutMarkups)).toBe(withoutMarkups);
  });
});
