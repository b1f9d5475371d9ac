// Item templates in the store: the merged list of the three sources, and the
// operations on the user's own, which the core keeps in one file. The
// operations run one at a time, and every save reads the file again and
// merges into it, so that a template saved elsewhere is never overwritten.
import { saveDialog } from '../platform/platform';
import { fs } from '../platform/fs';
import { categoryOf, exportFileName, mergeById, propertiesDepthProblem, templateProperties, withoutSource, type ItemTemplate } from '../model/templateRecords';
import { loadBundledTemplates, loadRemoteTemplates, loadUserTemplates, readUserTemplateFile } from './templateSources';
import type { SliceContext } from './storeTypes';

export interface TemplatesSlice {
  templates: ItemTemplate[];
  isLoadingTemplates: boolean;
  selectedTemplateCategory: string;
  setSelectedTemplateCategory(category: string): void;
  loadTemplates(): Promise<void>;
  /** Adds or replaces a user template; resolves false when saving it failed (it stays in memory). */
  addTemplate(template: ItemTemplate): Promise<boolean>;
  /** Resolves false when saving the change failed (it stays in memory). */
  deleteTemplate(id: string): Promise<boolean>;
  /** The path written, or null when there is no such template or the dialog was cancelled. */
  exportTemplate(id: string): Promise<string | null>;
}

/** Runs operations one after another, whatever became of the one before. */
function serialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(operation: () => Promise<T>): Promise<T> => {
    const run = tail.then(operation, operation);
    tail = run.catch(() => undefined);
    return run;
  };
}

export function createTemplatesSlice({ set, get, services: { core } }: SliceContext): TemplatesSlice {
  const queued = serialQueue();
  let loaded = false;
  // The catalogue answers apart: the local templates never wait for it.
  let remote: ItemTemplate[] = [];
  let remoteQuery = 0;

  /** Adds the catalogue's templates to what is shown; a user template of the same id stays. */
  function showRemote(templates: ItemTemplate[]): void {
    set((state) => {
      const own = new Set(state.templates.filter((t) => t.source === 'user').map((t) => t.id));
      const others = state.templates.filter((t) => t.source !== 'remote');
      return {
        templates: mergeById(
          others,
          templates.filter((t) => !own.has(t.id)),
        ),
      };
    });
  }

  function queryCatalogue(): void {
    const query = ++remoteQuery;
    void loadRemoteTemplates(() => core.queryTemplateCatalogue()).then((templates) => {
      if (query !== remoteQuery) return;
      remote = templates;
      if (loaded) showRemote(templates);
    });
  }

  async function load(): Promise<void> {
    set({ isLoadingTemplates: true });
    remote = [];
    queryCatalogue();
    try {
      const [bundled, user] = await Promise.all([loadBundledTemplates(), loadUserTemplates(core)]);
      set({ templates: mergeById(bundled, remote, user), isLoadingTemplates: false });
      loaded = true;
    } catch (error) {
      console.error('Failed to load templates', error);
      set({ isLoadingTemplates: false });
    }
  }

  /** The file's entries merged with the user templates in memory, less `removedId`, written back. */
  async function saveUserTemplates(removedId?: string): Promise<void> {
    try {
      const stored = await readUserTemplateFile(core).catch((error) => {
        throw new Error(`the user templates could not be read, so nothing was saved: ${String(error)}`);
      });
      const own = get()
        .templates.filter((t) => t.source === 'user')
        .map(withoutSource);
      const next = mergeById(stored as { id: string }[], own).filter((t) => t.id !== removedId);
      await core.saveUserTemplates({ templatesJson: JSON.stringify(next) });
    } catch (error) {
      console.error('Error saving user templates:', error);
      throw error;
    }
  }

  /** The first change to the user templates starts from the file, never from an empty list. */
  async function loadedFirst(): Promise<void> {
    if (!loaded) await load();
  }

  return {
    templates: [],
    isLoadingTemplates: false,
    selectedTemplateCategory: 'All',
    setSelectedTemplateCategory: (category) => set({ selectedTemplateCategory: category }),

    loadTemplates: () => queued(load),

    addTemplate: (template) =>
      queued(async () => {
        await loadedFirst();
        // Refused before it is kept: a template that cannot be written would fail every later save.
        const tooDeep = propertiesDepthProblem(template.properties);
        if (tooDeep) {
          console.error('Failed to save template', tooDeep);
          return false;
        }
        const properties = templateProperties(template.properties);
        const added: ItemTemplate = { ...template, properties, source: 'user', category: categoryOf(properties) };
        set((state) => ({ templates: mergeById(state.templates, [added]) }));
        try {
          await saveUserTemplates();
          return true;
        } catch (error) {
          console.error('Failed to save template', error);
          return false;
        }
      }),

    deleteTemplate: (id) =>
      queued(async () => {
        await loadedFirst();
        set((state) => ({ templates: state.templates.filter((t) => t.id !== id) }));
        try {
          await saveUserTemplates(id);
          return true;
        } catch (error) {
          console.error('Failed to delete template', error);
          return false;
        }
      }),

    exportTemplate: (id) =>
      queued(async () => {
        const template = get().templates.find((t) => t.id === id);
        if (!template) return null;
        const path = await saveDialog({
          defaultPath: exportFileName(template.name),
          filters: [{ name: 'Template', extensions: ['template.json', 'json'] }],
        });
        if (!path) return null;
        await fs.writeTextFile(path, JSON.stringify(template, null, 2));
        return path;
      }),
  };
}
