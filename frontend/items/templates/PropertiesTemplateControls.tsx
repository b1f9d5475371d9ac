// The properties panel's template buttons: choose a template for the target,
// or save the target's properties as a new one. The target is a markup, or
// the defaults of a tool when no markup is selected.
import { LayoutTemplate, Save } from 'lucide-react';
import { useState } from 'react';
import { Modal } from '../../ui/Dialog';
import { newUuid } from '../../project/ids';
import { useAppStore } from '../../store/appStore';
import type { AppState } from '../../store/storeTypes';
import type { ToolId } from '../../store/toolDefaults';
import './templates.css';

export interface TemplateTarget {
  /** The editor's type: the markup's type, or the tool whose defaults are edited. */
  toolType: string;
  /** The markup edited, or null for the tool defaults. */
  markupId: string | null;
}

function targetProperties(state: AppState, { toolType, markupId }: TemplateTarget): Record<string, unknown> {
  if (markupId === null) return { ...state.toolDefaults[toolType as ToolId] };
  for (const list of Object.values(state.currentProject?.markups ?? {})) {
    const found = Array.isArray(list) ? list.find((m) => m.id === markupId) : undefined;
    if (found) return { ...found.properties };
  }
  return {};
}

function SaveTemplateDialog({
  toolType,
  name,
  onName,
  onSave,
  onClose,
}: {
  toolType: string;
  name: string;
  onName(name: string): void;
  onSave(): void;
  onClose(): void;
}) {
  return (
    <Modal title="Save as Template" onClose={onClose} className="save-template-dialog">
      <p className="modal-text">Save current properties as a reusable template for {toolType}.</p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onSave();
        }}
      >
        <label>
          Template Name
          <input autoFocus placeholder="e.g. 1hr Fire Wall" value={name} onChange={(e) => onName(e.target.value)} />
        </label>
        <div className="modal-buttons">
          <button type="submit" className="primary">
            Save
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function PropertiesTemplateControls({ target }: { target: TemplateTarget }) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [name, setName] = useState('');

  function chooseTemplate() {
    const { setTemplateApplyMode, setSidebarView } = useAppStore.getState();
    setTemplateApplyMode(target.markupId !== null ? { type: 'selection', toolType: target.toolType } : null);
    setSidebarView('templates');
  }

  function save() {
    if (name === '') return;
    const state = useAppStore.getState();
    void state.addTemplate({ id: newUuid(), name, toolType: target.toolType, properties: targetProperties(state, target) });
    setDialogOpen(false);
    setName('');
  }

  return (
    <div className="template-controls">
      <button type="button" onClick={chooseTemplate}>
        <LayoutTemplate size={14} aria-hidden="true" />
        Choose Template
      </button>
      <button type="button" className="icon-button" title="Save as Template" aria-label="Save as Template" onClick={() => setDialogOpen(true)}>
        <Save size={14} aria-hidden="true" />
      </button>
      {dialogOpen && <SaveTemplateDialog toolType={target.toolType} name={name} onName={setName} onSave={save} onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
