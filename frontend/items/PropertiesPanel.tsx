// The sidebar's properties view: edits the selected markups, or the active
// tool's defaults when nothing is selected. Every edit is written at once.
import { Wand2 } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import type { StoreApi } from 'zustand';
import { useStore } from 'zustand';
import { useAppStore, type AppState } from '../store/appStore';
import { DEFAULT_PAGE_ID } from '../model/markup';
import { DrawEditor, HighlightEditor, LegendEditor, NoteEditor } from './AnnotationEditors';
import { CountEditor } from './CountEditor';
import { Tabs } from './fields';
import type { ItemSubItem } from '../model/itemQuantity';
import { variablesOf } from './ItemFields';
import { MeasurementEditor } from './MeasurementEditor';
import { measuredQuantity } from '../model/markupQuantity';
import { isItemType, propertiesTarget, renameInFormula, writeUnit, writeValue, type PropertiesTarget } from './propertiesTarget';
import type { PropertyAccess } from './propertyAccess';
import { textOf } from './propertyAccess';
import { SubItemsEditor } from './SubItemsEditor';
import { PropertiesTemplateControls } from './templates/PropertiesTemplateControls';
import { VariablesEditor, type VariableRename } from './VariablesEditor';
import './properties.css';

const TABS = ['General', 'Variables', 'BOM'] as const;
type Tab = (typeof TABS)[number];

function GeneralEditor({ type, access }: { type: string; access: PropertyAccess }): ReactNode {
  switch (type) {
    case 'segment':
    case 'linear':
    case 'area':
      return <MeasurementEditor access={access} type={type} />;
    case 'count':
      return <CountEditor access={access} />;
    case 'note':
      return <NoteEditor access={access} />;
    case 'draw':
      return <DrawEditor access={access} />;
    case 'highlight':
      return <HighlightEditor access={access} />;
    case 'legend':
      return <LegendEditor access={access} />;
    default:
      return null;
  }
}

function useTarget(store: StoreApi<AppState>): PropertiesTarget | null {
  const selectedMarkupIds = useStore(store, (s) => s.selectedMarkupIds);
  const currentProject = useStore(store, (s) => s.currentProject);
  const currentPageId = useStore(store, (s) => s.currentPageId);
  const activeTool = useStore(store, (s) => s.activeTool);
  const toolDefaults = useStore(store, (s) => s.toolDefaults);
  return useMemo(
    () => propertiesTarget({ selectedMarkupIds, currentProject, currentPageId, activeTool, toolDefaults }),
    [selectedMarkupIds, currentProject, currentPageId, activeTool, toolDefaults],
  );
}

function ItemTab({ tab, target, access, store }: { tab: Exclude<Tab, 'General'>; target: PropertiesTarget; access: PropertyAccess; store: StoreApi<AppState> }) {
  if (!isItemType(target.type)) return <p className="panel-empty">Not available for this tool.</p>;
  const write = (key: string, value: unknown) => writeValue(store.getState(), key, value);
  const onEditingChange = (on: boolean) => store.getState().setIsPropertiesEditing(on);
  const variables = variablesOf(access);
  if (tab === 'Variables') {
    const onChange = (list: unknown[], rename?: VariableRename) => {
      write('variables', list);
      if (!rename) return;
      const now = propertiesTarget(store.getState());
      const formula = now ? textOf(now.properties, 'formula', '') : '';
      write('formula', renameInFormula(formula, rename.oldName, rename.newName));
    };
    return <VariablesEditor variables={variables} onChange={onChange} onEditingChange={onEditingChange} />;
  }
  const subItems = Array.isArray(access.properties.subItems) ? (access.properties.subItems as ItemSubItem[]) : [];
  return (
    <SubItemsEditor subItems={subItems} variables={variables} quantity={access.quantity} onChange={(list) => write('subItems', list)} onEditingChange={onEditingChange} />
  );
}

export function PropertiesPanel({ store = useAppStore }: { store?: StoreApi<AppState> }) {
  const target = useTarget(store);
  const system = useStore(store, (s) => s.preferences.measurementSystem);
  const metric = system === 'metric';
  const pixelsPerFoot = useStore(store, (s) => s.getPageScale(s.currentPageId ?? DEFAULT_PAGE_ID).pixelsPerFoot);
  const [tab, setTab] = useState<Tab>('General');
  if (!target) {
    return <p className="panel-empty">Select a markup to edit properties, or choose a tool to configure defaults.</p>;
  }
  const access: PropertyAccess = {
    properties: target.properties,
    set: (key, value) => writeValue(store.getState(), key, value),
    setUnit: (unit) => writeUnit(store.getState(), unit, system),
    metric,
    pixelsPerFoot,
    system,
    quantity: measuredQuantity(target, pixelsPerFoot, system),
  };
  const autoTarget = target.kind === 'markup' && target.type === 'count' ? target.markup.id : null;
  return (
    <div className="properties-panel">
      {isItemType(target.type) && (
        <div className="properties-actions">
          <PropertiesTemplateControls target={{ toolType: target.type, markupId: target.kind === 'markup' ? target.markup.id : null }} />
          {target.type === 'count' && (
            <button type="button" title="Auto" onClick={() => store.getState().startAutoCount(autoTarget)}>
              <Wand2 size={14} aria-hidden="true" /> Auto
            </button>
          )}
        </div>
      )}
      <Tabs<Tab> tabs={TABS} current={tab} onChange={setTab} />
      <div className="properties-body" key={target.key}>
        {tab === 'General' ? <GeneralEditor type={target.type} access={access} /> : <ItemTab tab={tab} target={target} access={access} store={store} />}
      </div>
    </div>
  );
}
