// The first screen: open a project file, start a new project, or reopen a
// recent one.
import { useEffect } from 'react';
import { useAppStore } from '../../store/appStore';
import { formatLastModified } from '../../project/projectFiles';
import { ProductMark } from '../layout/ProductLogo';

export function WelcomeScreen() {
  const projects = useAppStore((s) => s.projects);
  const hasProject = useAppStore((s) => s.currentProject !== null);
  const store = useAppStore.getState();

  useEffect(() => {
    void useAppStore
      .getState()
      .refreshProjects()
      .catch((error) => console.error('[Welcome] refreshProjects failed:', error));
  }, []);

  function reopen(id: string) {
    void store.loadProject(id);
    // With no project on screen the welcome screen waits for the loaded one.
    if (hasProject) store.setShowWelcomeModal(false);
  }

  return (
    <div className="welcome-veil">
      <div className="welcome" role="dialog" aria-label="Welcome">
        {hasProject && (
          <button type="button" className="icon-button welcome-close" aria-label="Close" onClick={() => store.setShowWelcomeModal(false)}>
            ×
          </button>
        )}
        <h1 className="welcome-brand">
          <ProductMark size={40} /> Brevantile
        </h1>
        <div className="welcome-actions">
          <button type="button" className="primary" onClick={() => void store.openProjectFile()}>
            Open Project
          </button>
          <button type="button" className="primary" onClick={() => store.setShowNewProjectWizard(true)}>
            New Project
          </button>
        </div>
        <h2>Recent Projects</h2>
        {projects.length === 0 ? (
          <p className="muted">No recent projects</p>
        ) : (
          <ul className="recent-projects">
            {projects.map((p) => (
              <li key={p.id}>
                <button type="button" className="row-button" onClick={() => reopen(p.id)}>
                  <span className="recent-name">{p.name}</span>
                  <span className="muted">Last modified: {formatLastModified(p.updatedAt || p.createdAt)}</span>
                  {p.damaged && (
                    <span className="damaged-project" title={p.damaged}>
                      Cannot be opened: {p.damaged}
                    </span>
                  )}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
