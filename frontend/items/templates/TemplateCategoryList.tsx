// The sidebar beside the template library: reload, the categories with their
// counts, what each source brought, and the catalogue's address.
import { RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { toast } from '../../platform/notices';
import { useAppStore } from '../../store/appStore';
import { listCategories, SOURCE_LABELS } from '../../model/templateRecords';
import { CATALOGUE_SETTING, isHttpsAddress } from '../../store/templateSources';
import { useCore } from '../../ui/CoreProvider';

function CatalogueSetting() {
  const core = useCore();
  const [stored, setStored] = useState<string | null>(null);
  const [typed, setTyped] = useState('');

  useEffect(() => {
    core
      .getSetting({ key: CATALOGUE_SETTING })
      .then((value) => {
        setStored(value);
        setTyped(value ?? '');
      })
      .catch((error) => console.error('[Templates] Reading the catalogue address failed:', error));
  }, [core]);

  async function save() {
    const address = typed.trim();
    if (address !== '' && !isHttpsAddress(address)) {
      toast.error('The catalogue address must be an https:// address');
      return;
    }
    try {
      if (address === '') await core.deleteSetting({ key: CATALOGUE_SETTING });
      else await core.setSetting({ key: CATALOGUE_SETTING, value: address });
      setStored(address === '' ? null : address);
      await useAppStore.getState().loadTemplates();
    } catch (error) {
      console.error('[Templates] Saving the catalogue address failed:', error);
      toast.error('Failed to save the catalogue address', { description: String(error) });
    }
  }

  return (
    <form
      className="catalogue-setting"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <p className="muted">{stored ? `Cloud catalogue: ${stored}` : 'No cloud catalogue is set.'}</p>
      <input aria-label="Catalogue address" placeholder="https://" value={typed} onChange={(e) => setTyped(e.target.value)} />
      <button type="submit">Save</button>
    </form>
  );
}

export function TemplateCategoryList() {
  const templates = useAppStore((s) => s.templates);
  const loading = useAppStore((s) => s.isLoadingTemplates);
  const selected = useAppStore((s) => s.selectedTemplateCategory);
  const { loadTemplates, setSelectedTemplateCategory } = useAppStore.getState();

  return (
    <div className="template-categories">
      <button type="button" className="sync-button" disabled={loading} onClick={() => void loadTemplates()}>
        <RefreshCw size={14} aria-hidden="true" />
        {loading ? 'Syncing...' : 'Sync Cloud Templates'}
      </button>
      <ul>
        {listCategories(templates).map(({ category, count }) => (
          <li key={category}>
            <button
              type="button"
              className={`row-button${category === selected ? ' current' : ''}`}
              aria-pressed={category === selected}
              onClick={() => setSelectedTemplateCategory(category)}
            >
              <span className="category-name">{category}</span>
              <span className="muted">{count}</span>
            </button>
          </li>
        ))}
      </ul>
      <footer className="template-sources muted">
        {SOURCE_LABELS.map(([source, label]) => (
          <span key={source}>
            {label}: {templates.filter((t) => t.source === source).length}
          </span>
        ))}
      </footer>
      <CatalogueSetting />
    </div>
  );
}
