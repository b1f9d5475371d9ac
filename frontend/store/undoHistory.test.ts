import type { Project } from '../project/projectTypes';
import { UndoHistory } from './undoHistory';

let clock = 0;
const stamp = () => new Date(Date.UTC(2024, 0, 1) + ++clock).toISOString();

const base = (): Project => ({
  id: 'p',
  name: 'Job',
  pdfs: [],
  markups: {},
  pageMetadata: {},
  createdAt: '2024-01-01T00:00:00.000Z',
  updatedAt: stamp(),
});

const withName = (project: Project, name: string): Project => ({ ...project, name, updatedAt: stamp() });

describe('UndoHistory', () => {
  it('keeps the newest 100 entries, so the first of 101 actions can no longer be undone', () => {
    const history = new UndoHistory();
    const states = [base()];
    for (let i = 1; i <= 101; i++) {
      states.push(withName(states[i - 1], `n${i}`));
      history.push(states[i - 1], states[i], 'updateMarkup');
    }
    expect(history.past).toHaveLength(100);
    let project: Project = states[101];
    for (let i = 0; i < 100; i++) project = history.undo(project)!;
    expect(project.name).toBe('n1');
    expect(history.undo(project)).toBeNull();
  });

  it('undoes and redoes, restoring updatedAt as the patch recorded it', () => {
    const history = new UndoHistory();
    const before = base();
    const after = withName(before, 'renamed');
    history.push(before, after, 'updateMarkup');
    const undone = history.undo(after)!;
    expect(undone).toEqual(before);
    expect(history.redo(undone)).toEqual(after);
    expect(after.name).toBe('renamed');
  });

  it('empties the redo list when an action is recorded after an undo', () => {
    const history = new UndoHistory();
    const a = base();
    const b = withName(a, 'b');
    history.push(a, b, 'updateMarkup');
    const undone = history.undo(b)!;
    history.push(undone, withName(undone, 'c'), 'addMarkup');
    expect(history.future).toEqual([]);
    expect(history.redo(undone)).toBeNull();
  });

  it('records nothing when only updatedAt changed', () => {
    const history = new UndoHistory();
    const a = base();
    history.push(a, { ...a, updatedAt: stamp() }, 'toggleVisibility');
    expect(history.past).toEqual([]);
  });

  it('records a batch as one entry and a batch that changed nothing as none', () => {
    const history = new UndoHistory();
    const a = base();
    history.startBatch();
    const b = withName(a, 'step 1');
    history.push(a, b, 'moveSelection');
    const c = withName(b, 'step 2');
    history.push(b, c, 'moveSelection');
    history.endBatch(c, 'moveSelectionBatch');
    expect(history.past.map((e) => e.actionType)).toEqual(['moveSelectionBatch']);
    expect(history.undo(c)!.name).toBe('Job');

    history.startBatch();
    history.endBatch({ ...c, updatedAt: stamp() }, 'moveVertexBatch');
    history.endBatch(c, 'moveVertexBatch');
    expect(history.past).toEqual([]);
  });

  it('takes back only the cancelled batch, an inner one first, and records nothing for it', () => {
    const history = new UndoHistory();
    const a = base();
    history.startBatch();
    const b = withName(a, 'outer');
    history.push(a, b, 'updateMarkup');
    history.startBatch();
    const c = { ...withName(b, 'inner'), jobInfo: { client: 'X' } };
    history.push(b, c, 'updateMarkup');
    const innerBack = history.cancelBatch(c)!;
    expect(innerBack.name).toBe('outer');
    expect('jobInfo' in innerBack).toBe(false);
    const outerBack = history.cancelBatch(innerBack)!;
    expect(outerBack.name).toBe('Job');
    expect(history.cancelBatch(outerBack)).toBeNull();
    history.endBatch(outerBack, 'moveSelectionBatch');
    expect(history.past).toEqual([]);
  });

  it('drops an entry whose reverse patch no longer applies, so the one before it is next', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const history = new UndoHistory();
    const a = base();
    const named = withName(a, 'named');
    history.push(a, named, 'updateMarkup');
    const markup = { id: 'm', type: 'count', pageId: 'd:0', paths: [], properties: {} };
    const b = { ...named, markups: { 'd:0': [markup] }, updatedAt: stamp() };
    history.push(named, b, 'addMarkup');
    // A change outside the history removed what the patch addresses.
    const changedOutside = { ...b, markups: {}, updatedAt: stamp() };
    expect(history.undo(changedOutside)).toBeNull();
    expect(error).toHaveBeenCalledWith('Undo failed:', expect.objectContaining({ name: 'OPERATION_PATH_UNRESOLVABLE' }));
    expect(history.past.map((e) => e.actionType)).toEqual(['updateMarkup']);
    expect(history.future).toEqual([]);
    expect(history.undo(changedOutside)!.name).toBe('Job');
    error.mockRestore();
  });

  it('forgets the changes of removed pages: an entry of other pages too keeps those, one of nothing else goes', () => {
    const history = new UndoHistory();
    const m = (id: string, pageId: string) => ({ id, type: 'count', pageId, paths: [], properties: {} });
    const a = { ...base(), markups: {} };
    const b = { ...a, markups: { 'd:0': [m('x', 'd:0')], 'e:0': [m('y', 'e:0')] }, updatedAt: stamp() };
    history.push(a, b, 'paste');
    const c = { ...b, markups: { ...b.markups, 'e:0': [] }, updatedAt: stamp() };
    history.push(b, c, 'deleteMarkup');
    history.forgetPages((pageId) => pageId.startsWith('e:'));
    expect(history.past.map((e) => e.actionType)).toEqual(['paste']);
    const removed = { ...c, markups: { 'd:0': c.markups['d:0'] } };
    expect(history.undo(removed)!.markups).toEqual({});
    expect(history.redo({ ...removed, markups: {} })!.markups).toEqual({ 'd:0': [m('x', 'd:0')] });
  });

  it('answers undo with a project that shares every member the entry did not touch', () => {
    const history = new UndoHistory();
    const kept = [{ id: 'k', type: 'count', pageId: 'd:1', paths: [], properties: {} }];
    const a = { ...base(), markups: { 'd:0': [], 'd:1': kept } };
    const b = { ...a, markups: { ...a.markups, 'd:0': [{ ...kept[0], id: 'n', pageId: 'd:0' }] }, updatedAt: stamp() };
    history.push(a, b, 'addMarkup');
    const undone = history.undo(b)!;
    expect(undone).toEqual(a);
    expect(undone.markups['d:1']).toBe(b.markups['d:1']);
    expect(undone.pdfs).toBe(b.pdfs);
    expect(b.markups['d:0']).toHaveLength(1);
  });
});
