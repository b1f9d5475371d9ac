import { markup, projectWith, testStore } from './storeTestKit';
import { ARCHITECTURAL_SCALES } from '../model/presets';

vi.mock('../platform/ipc', () => ({ buildSchemeUrl: (p: string) => p }));

function loaded() {
  const kit = testStore();
  const project = projectWith({ 'doc:0': [markup('a'), markup('b')] }, { pageMetadata: { 'doc:0': { name: 'Ground floor' } } });
  kit.store.setState({ currentProject: project, currentPageId: 'doc:0' });
  return kit;
}

describe('page scales', () => {
  it('reads the fallback for a page without a scale', () => {
    const { store } = loaded();
    expect(store.getState().getPageScale('doc:1')).toMatchObject({ name: '1:1 (Default)', pixelsPerFoot: 1 });
  });

  it('stores a copy beside the page name, saves it, stamps the project and records no undo step', () => {
    const { store, services } = loaded();
    const preset = ARCHITECTURAL_SCALES.find((s) => s.id === 'arch-1-4')!;
    store.getState().setPageScale('doc:0', preset);
    const project = store.getState().currentProject!;
    expect(project.pageMetadata['doc:0']).toEqual({ name: 'Ground floor', scale: preset });
    expect(project.pageMetadata['doc:0'].scale).not.toBe(preset);
    expect(project.updatedAt).not.toBe('2024-01-01T00:00:00.000Z');
    expect(services.persistence.queueSave).toHaveBeenCalledWith(project);
    expect(services.history.undo(project)).toBeNull();
    expect(store.getState().getPageScale('doc:0').pixelsPerFoot).toBe(54);
  });

  it('marks the page markups dirty so their labels follow the new scale', () => {
    const { store, services } = loaded();
    services.dirty.clearDirty();
    store.getState().calibratePage('doc:0', 216, 1, 'ft');
    expect(services.dirty.isDirty('a') && services.dirty.isDirty('b')).toBe(true);
  });

  it.each([
    { distance: 216, real: 1, unit: 'ft', ppf: 216 },
    { distance: 216, real: 12, unit: 'in', ppf: 216 },
    { distance: 216, real: 0.3048, unit: 'm', ppf: 216 / (0.3048 * 3.28084) },
  ])('calibrates $real $unit over $distance units to $ppf', ({ distance, real, unit, ppf }) => {
    const { store } = loaded();
    store.getState().calibratePage('doc:0', distance, real, unit);
    const scale = store.getState().getPageScale('doc:0');
    expect(scale).toMatchObject({ id: 'custom', name: 'Custom Calibration', category: 'custom' });
    expect(scale.pixelsPerFoot).toBe(ppf);
  });

  it.each([
    { what: 'a zero-length line', run: (s: ReturnType<typeof loaded>['store']) => s.getState().calibratePage('doc:0', 0, 10, 'ft') },
    { what: 'a length of 0', run: (s: ReturnType<typeof loaded>['store']) => s.getState().calibratePage('doc:0', 100, 0, 'ft') },
    {
      what: 'a non-finite scale',
      run: (s: ReturnType<typeof loaded>['store']) =>
        s.getState().setPageScale('doc:0', { id: 'x', name: 'x', category: 'custom', pixelsPerFoot: Number.POSITIVE_INFINITY, displayUnit: 'ft' }),
    },
  ])('stores nothing for $what', ({ run }) => {
    const { store, services } = loaded();
    run(store);
    expect(store.getState().currentProject!.pageMetadata['doc:0'].scale).toBeUndefined();
    expect(services.persistence.queueSave).not.toHaveBeenCalled();
  });

  it('reads a stored scale that is not finite and positive as absent', () => {
    const { store } = loaded();
    const project = store.getState().currentProject!;
    const broken = { id: 'x', name: 'Broken', category: 'custom', pixelsPerFoot: -3, displayUnit: 'ft' };
    store.setState({ currentProject: { ...project, pageMetadata: { 'doc:0': { scale: broken } } } });
    expect(store.getState().getPageScale('doc:0').name).toBe('1:1 (Default)');
  });

  it('changes nothing without a project', () => {
    const { store, services } = testStore();
    store.getState().setPageScale('doc:0', ARCHITECTURAL_SCALES[0]);
    store.getState().calibratePage('doc:0', 216, 1, 'ft');
    expect(store.getState().currentProject).toBeNull();
    expect(services.persistence.queueSave).not.toHaveBeenCalled();
  });
});
