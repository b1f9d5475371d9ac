import { pageIdOf, parsePageId } from './projectTypes';

describe('page ids', () => {
  it.each([
    ['doc:0', { docId: 'doc', pageIndex: 0 }],
    ['a:b:12', null],
    ['default', null],
    ['doc:', null],
    [':3', null],
    ['doc:-1', null],
    ['doc:1x', null],
    [null, null],
  ])('%j names %j', (pageId, expected) => {
    expect(parsePageId(pageId)).toEqual(expected);
  });

  it('reads back what pageIdOf writes', () => {
    expect(parsePageId(pageIdOf('d-1', 42))).toEqual({ docId: 'd-1', pageIndex: 42 });
  });
});
