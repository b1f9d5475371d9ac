import { describe, expect, it } from 'vitest';
import { PageTextureCache, textureBytes, type PageImage } from './pageTextureCache';

/** Textures are names; destroying one records it. */
function cache(fullBudget: number, previewBudget = 1000) {
  const destroyed: string[] = [];
  const c = new PageTextureCache<string>((t) => destroyed.push(t), fullBudget, previewBudget);
  const image = (name: string, bytes: number): PageImage<string> => ({ parts: [{ texture: name, x: 0, y: 0, width: 1, height: 1 }], bytes });
  const held = (ids: string[]) => ids.filter((id) => c.fullOf(id)).map((id) => c.fullOf(id)!.parts[0].texture);
  return { c, destroyed, image, held };
}

describe('page texture budget', () => {
  it('drops a page left behind to its preview and keeps the neighbours read ahead', () => {
    const { c, destroyed, image, held } = cache(1000);
    c.keep('p1', ['p0', 'p2']);
    c.putFull('p1', image('full1', 100));
    c.putPreview('p1', image('preview1', 10));
    c.putFull('p2', image('full2', 100));
    c.keep('p2', ['p1', 'p3']);
    expect(held(['p1', 'p2'])).toEqual(['full1', 'full2']);
    c.keep('p3', ['p2', 'p4']);
    expect(held(['p1', 'p2', 'p3'])).toEqual(['full2']);
    expect(destroyed).toEqual(['full1']);
    expect(c.previewOf('p1')?.parts[0].texture).toBe('preview1');
  });

  it('forgets every image of a document whose file changed, and no other', () => {
    const { c, destroyed, image } = cache(1000);
    c.keep('d:1', ['d:2', 'e:0']);
    c.putFull('d:1', image('full-d1', 10));
    c.putPreview('d:2', image('preview-d2', 10));
    c.putFull('e:0', image('full-e0', 10));
    c.putPreview('dd:0', image('preview-dd0', 10));
    c.forgetDocument('d');
    expect(destroyed.sort()).toEqual(['full-d1', 'preview-d2']);
    expect([c.fullOf('e:0'), c.previewOf('dd:0')].every(Boolean)).toBe(true);
  });

  it('takes no full image of a page that is neither current nor a neighbour', () => {
    const { c, destroyed, image } = cache(1000);
    c.keep('p1', ['p2']);
    expect(c.putFull('p7', image('full7', 10))).toBe(false);
    expect(destroyed).toEqual(['full7']);
  });

  it.each([
    { name: 'a neighbour that fits beside the current page is taken', current: 60, neighbour: 40, taken: true },
    { name: 'a neighbour that would push the current page over the budget is refused', current: 60, neighbour: 41, taken: false },
  ])('$name', ({ current, neighbour, taken }) => {
    const { c, destroyed, image } = cache(100);
    c.keep('a', ['b']);
    c.putFull('a', image('A', current));
    expect(c.putFull('b', image('B', neighbour))).toBe(taken);
    expect(destroyed).toEqual(taken ? [] : ['B']);
    expect(c.fullBytes).toBe(taken ? current + neighbour : current);
  });

  it('makes room for the current page by dropping the least recently used neighbour first', () => {
    const { c, destroyed, image, held } = cache(100);
    c.keep('a', ['b', 'c']);
    c.putFull('b', image('B', 40));
    c.putFull('c', image('C', 40));
    c.putFull('a', image('A', 50));
    expect(destroyed).toEqual(['B']);
    expect(held(['a', 'b', 'c'])).toEqual(['A', 'C']);
    expect(c.fullBytes).toBeLessThanOrEqual(100);
  });

  it('always holds the current page, even alone over the budget', () => {
    const { c, destroyed, image, held } = cache(100);
    c.keep('a', ['b']);
    c.putFull('b', image('B', 30));
    expect(c.putFull('a', image('A', 150))).toBe(true);
    expect(held(['a', 'b'])).toEqual(['A']);
    expect(destroyed).toEqual(['B']);
  });

  it('bounds previews by their own budget, least recently seen first, never the current one', () => {
    const { c, destroyed, image } = cache(1000, 25);
    for (const id of ['p1', 'p2', 'p3']) {
      c.keep(id, []);
      c.putPreview(id, image(`pre-${id}`, 10));
    }
    expect(destroyed).toEqual(['pre-p1']);
    c.keep('p2', []);
    c.putPreview('p4', image('pre-p4', 10));
    expect(destroyed).toEqual(['pre-p1', 'pre-p3']);
    expect(c.previewOf('p2')).toBeDefined();
  });

  it('replacing an image destroys the old one, and clearing destroys all', () => {
    const { c, destroyed, image } = cache(1000);
    c.keep('a', []);
    c.putFull('a', image('A1', 10));
    c.putFull('a', image('A2', 10));
    c.putPreview('a', image('a1', 1));
    c.putPreview('a', image('a2', 1));
    expect(destroyed).toEqual(['A1', 'a1']);
    c.clear();
    expect(destroyed.sort()).toEqual(['A1', 'A2', 'a1', 'a2']);
    expect([c.fullBytes, c.previewBytes]).toEqual([0, 0]);
  });

  it('counts a third more for the mipmap chain', () => {
    expect(textureBytes(300, 200, false)).toBe(240000);
    expect(textureBytes(300, 200, true)).toBe(320000);
  });

  it('holds tiles of the current page only, counts them with the whole images, and forgets them with their document', () => {
    const { c, destroyed, image } = cache(300);
    c.keep('d:0', ['d:1']);
    c.putTile('t-a', 'd:0', 8, 'tile-a', 100, 8);
    c.putTile('t-b', 'd:0', 8, 'tile-b', 100, 8);
    c.pinTiles(['t-a', 't-b']);
    // a whole image beside them: over the budget, but the tiles show
    c.putFull('d:0', image('full0', 150));
    expect(destroyed).toEqual([]);
    c.pinTiles(['t-a']);
    expect(destroyed).toEqual(['tile-b']);
    expect(c.tileOf('t-a')).toBe('tile-a');
    c.keep('d:1', ['d:0']);
    expect(c.tileOf('t-a')).toBeUndefined();
    expect(destroyed).toEqual(['tile-b', 'tile-a']);
    c.keep('d:1', []);
    // a second view's pins hold when the page view lets go of its own
    c.putTile('t-d', 'd:1', 4, 'tile-d', 100, 4);
    c.pinTiles(['t-d'], 'compare');
    c.pinTiles([]);
    c.putFull('d:1', image('full1', 250));
    expect(c.tileOf('t-d')).toBe('tile-d');
    c.pinTiles([], 'compare');
    expect(c.tileOf('t-d')).toBeUndefined();
    c.putTile('t-c', 'd:1', 4, 'tile-c', 10, 4);
    c.forgetDocument('d');
    expect(c.tileBytes).toBe(0);
    expect(destroyed).toContain('tile-c');
  });
});
