// The stored projects, to reopen or delete one.
import { useState } from 'react';
import { toast } from '../../platform/notices';
import { useAppStore } from '../../store/appStore';
import type { ProjectSummary } from '../../project/projectTypes';
import { ConfirmDialog } from '../../ui/Dialog';

export function ProjectList() {
  const projects = useAppStore((s) => s.projects);
  const currentId = useAppStore((s) => s.currentProject?.id);
  const [pending, setPending] = useState<ProjectSummary | null>(null);

  async function confirmDelete(project: ProjectSummary) {
    setPending(null);
    try {
      await useAppStore.getState().deleteProject(project.id);
      toast.success(`Project "${project.name}" deleted`);
    } catch (error) {
      toast.error(`Failed to delete project: ${String(error)}`);
    }
  }

  if (projects.length === 0) return <p className="panel-empty">No projects found.</p>;
  return (
    <>
      <ul className="project-list">
        {projects.map((p) => (
          <li key={p.id} className={p.id === currentId ? 'current' : undefined}>
            <button type="button" className="row-button" onClick={() => void useAppStore.getState().loadProject(p.id)}>
              {p.name}
              {p.damaged && (
                <span className="damaged-project" title={p.damaged}>
                  Cannot be opened: {p.damaged}
                </span>
              )}
            </button>
            <button type="button" className="icon-button" title="Delete project" aria-label="Delete project" onClick={() => setPending(p)}>
              ✕
            </button>
          </li>
        ))}
      </ul>
      {pending && (
        <ConfirmDialog
          title="Delete Project"
          text={`Are you sure you want to delete "${pending.name}"? This action cannot be undone.`}
          confirmLabel="Delete"
          onConfirm={() => void confirmDelete(pending)}
          onCancel={() => setPending(null)}
        />
      )}
    </>
  );
}
