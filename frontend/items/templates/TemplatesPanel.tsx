// The template library over the page area: search, import, and one card per
// template with its apply, export and delete buttons.
import { Download, Search, Trash2, Upload } from 'lucide-react';
import { useEffect, useState } from 'react';
import { toast } from '../../platform/notices';
import { useAppStore } from '../../store/appStore';
import type { ItemTemplate } from '../../model/templateRecords';
import { applyTemplate, appliedNotice } from './applyTemplate';
import { dialogImportSteps, importTemplate, type ImportOutcome } from './importTemplate';
import { ALL_CATEGORIES, filterTemplates, sourceLabel } from '../../model/templateRecords';
import './templates.css';
import { plural } from '../../platform/texts';

const SHOWN_SUB_ITEMS = 4;

function listOf(v: unknown): { name?: unknown }[] {
  return Array.isArray(v) ? v : [];
}

function panelTitle(applyToolType: string | null, category: string): string {
  if (applyToolType !== null) return `Choose ${applyToolType} Template`;
  return category === ALL_CATEGORIES ? 'All Templates' : category;
}

function panelSubtitle(count: number, applying: boolean): string {
  return applying ? plural(count, 'compatible template') : `${plural(count, 'template')} available`;
}

function TemplateCard({ template, applying }: { template: ItemTemplate; applying: boolean }) {
  const store = useAppStore;
  const variables = listOf(template.properties.variables);
  const subItems = listOf(template.properties.subItems);
  const unit = template.properties.unit;
  const isUser = template.source === 'user';

  function use() {
    const changed = applyTemplate(store, template);
    if (changed !== null) toast.success(appliedNotice(changed));
  }

  async function exportIt() {
    try {
      const path = await store.getState().exportTemplate(template.id);
      if (path) toast.success('Template exported', { description: path });
    } catch (error) {
      console.error('Failed to export template', error);
    }
  }

  return (
    <article className="template-card" data-template-id={template.id}>
      <header className="template-card-head">
        <h3 className="template-name">{template.name}</h3>
        <span className="badge">{sourceLabel(template.source)}</span>
      </header>
      <div className="template-badges">
        <span className="badge outline">{template.toolType}</span>
        {typeof unit === 'string' && unit !== '' && <span className="badge outline">{unit}</span>}
      </div>
      <p className="template-description">{template.description || `${variables.length} variables, ${subItems.length} sub-items`}</p>
      {subItems.length > 0 && (
        <div className="template-includes">
          <span className="muted">Includes:</span>
          <ul>
            {subItems.slice(0, SHOWN_SUB_ITEMS).map((sub, i) => (
              <li key={i}>{String(sub.name ?? '')}</li>
            ))}
            {subItems.length > SHOWN_SUB_ITEMS && <li className="muted">+{subItems.length - SHOWN_SUB_ITEMS} more</li>}
          </ul>
        </div>
      )}
      <footer className="template-card-foot">
        <button type="button" className="primary" onClick={use}>
          {applying ? 'Apply to Selection' : 'Use Template'}
        </button>
        {isUser && (
          <>
            <button type="button" className="icon-button" title="Export template" aria-label="Export template" onClick={() => void exportIt()}>
              <Download size={14} aria-hidden="true" />
            </button>
            <button
              type="button"
              className="icon-button"
              title="Delete template"
              aria-label="Delete template"
              onClick={() => void store.getState().deleteTemplate(template.id)}
            >
              <Trash2 size={14} aria-hidden="true" />
            </button>
          </>
        )}
      </footer>
    </article>
  );
}

function EmptyList({ search, category }: { search: string; category: string }) {
  const [line, hint] =
    search.trim() !== ''
      ? [`No templates match "${search}"`, 'Try a different search term']
      : category !== ALL_CATEGORIES
        ? [`No templates in "${category}"`, 'Templates will appear here when added to this category']
        : ['No templates available', 'Create templates from the Properties Panel'];
  return (
    <div className="templates-empty">
      <p>{line}</p>
      <p className="muted">{hint}</p>
    </div>
  );
}

function showImportOutcome(outcome: ImportOutcome): void {
  switch (outcome.kind) {
    case 'imported':
      if (outcome.saved) toast.success('Template imported', { description: outcome.template.name });
      else
        toast.error('Template imported but not saved', {
          description: `${outcome.template.name} is listed until the next load: the user templates could not be saved.`,
        });
      return;
    case 'invalid':
      toast.error('Could not import template', {
        description: 'The file is not a valid template JSON. Expected fields: id, name, toolType, properties.',
      });
      return;
    case 'failed':
      toast.error('Import failed', { description: outcome.message });
      return;
    case 'cancelled':
      return;
  }
}

export function TemplatesPanel() {
  const templates = useAppStore((s) => s.templates);
  const loading = useAppStore((s) => s.isLoadingTemplates);
  const category = useAppStore((s) => s.selectedTemplateCategory);
  const applyMode = useAppStore((s) => s.templateApplyMode);
  const [search, setSearch] = useState('');
  const applyToolType = applyMode?.type === 'selection' ? applyMode.toolType : null;
  const listed = filterTemplates(templates, { category, applyToolType, search });

  useEffect(() => {
    const state = useAppStore.getState();
    if (state.templates.length === 0 && !state.isLoadingTemplates) void state.loadTemplates();
  }, []);

  async function runImport() {
    showImportOutcome(await importTemplate(dialogImportSteps((t) => useAppStore.getState().addTemplate(t))));
  }

  return (
    <div className="templates-panel">
      <header className="templates-head">
        <div>
          <h2 className="templates-title">{panelTitle(applyToolType, category)}</h2>
          <p className="muted">{panelSubtitle(listed.length, applyToolType !== null)}</p>
        </div>
        <button type="button" className="import-button" onClick={() => void runImport()}>
          <Upload size={14} aria-hidden="true" />
          Import
        </button>
      </header>
      <label className="templates-search">
        <Search size={14} aria-hidden="true" />
        <input type="search" placeholder="Search templates..." value={search} onChange={(e) => setSearch(e.target.value)} />
      </label>
      {loading && templates.length === 0 ? (
        <div className="templates-loading" role="status" aria-label="Loading templates">
          <span className="spinner-small" aria-hidden="true" />
        </div>
      ) : listed.length === 0 ? (
        <EmptyList search={search} category={category} />
      ) : (
        <div className="template-grid">
          {listed.map((t) => (
            <TemplateCard key={t.id} template={t} applying={applyToolType !== null} />
          ))}
        </div>
      )}
    </div>
  );
}
