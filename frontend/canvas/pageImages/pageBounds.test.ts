import { describe, expect, it } from 'vitest';
import type { PageBounds } from '../../platform/pageAddresses';
import { PageBoundsMemo } from './pageBounds';

/** A core that counts its asks and answers each when told to. */
function core() {
  const asks: { id: string; pageIdx: number; answer(bounds: PageBounds): void; fail(error: Error): void }[] = [];
  return {
    asks,
    getPageDimensions: (args: { id: string; pageIdx: number }) =>
      new Promise<PageBounds>((answer, fail) => asks.push({ ...args, answer, fail })),
  };
}

describe('PageBoundsMemo', () => {
  it('asks the core once for a page, however many ask at once or later', async () => {
    const c = core();
    const memo = new PageBoundsMemo(c);
    const first = memo.getPageDimensions({ id: 'doc', pageIdx: 0 });
    const second = memo.getPageDimensions({ id: 'doc', pageIdx: 0 });
    expect(c.asks).toHaveLength(1);
    c.asks[0].answer([0, 0, 612, 792]);
    expect(await first).toEqual([0, 0, 612, 792]);
    expect(await second).toEqual([0, 0, 612, 792]);
    expect(await memo.getPageDimensions({ id: 'doc', pageIdx: 0 })).toEqual([0, 0, 612, 792]);
    expect(c.asks).toHaveLength(1);
  });

  it('keeps pages and documents apart', () => {
    const c = core();
    const memo = new PageBoundsMemo(c);
    for (const [id, pageIdx] of [['doc', 0], ['doc', 1], ['other', 0], ['doc', 0]] as const) void memo.getPageDimensions({ id, pageIdx });
    expect(c.asks.map((a) => `${a.id}:${a.pageIdx}`)).toEqual(['doc:0', 'doc:1', 'other:0']);
  });

  it('asks again after a failure, and after the document changed', async () => {
    const c = core();
    const memo = new PageBoundsMemo(c);
    const failed = memo.getPageDimensions({ id: 'doc', pageIdx: 0 });
    c.asks[0].fail(new Error('Document not found: doc'));
    await expect(failed).rejects.toThrow('Document not found');
    const retried = memo.getPageDimensions({ id: 'doc', pageIdx: 0 });
    expect(c.asks).toHaveLength(2);
    c.asks[1].answer([0, 0, 612, 792]);
    await retried;
    void memo.getPageDimensions({ id: 'docs', pageIdx: 0 });
    memo.forgetDocument('doc');
    void memo.getPageDimensions({ id: 'doc', pageIdx: 0 });
    void memo.getPageDimensions({ id: 'docs', pageIdx: 0 });
    // another document whose id starts the same is kept
    expect(c.asks.map((a) => `${a.id}:${a.pageIdx}`)).toEqual(['doc:0', 'doc:0', 'docs:0', 'doc:0']);
  });
});
