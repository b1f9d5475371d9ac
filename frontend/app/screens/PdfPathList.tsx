// The list of PDF files chosen for a project, filled from the open dialog.
import { openDialog } from '../../platform/platform';
import { fileNameOf, PDF_FILTER } from '../../project/projectFiles';

/** Adds paths not yet in the list, keeping the order. */
export function mergePaths(list: string[], added: string[]): string[] {
  const out = [...list];
  for (const p of added) if (!out.includes(p)) out.push(p);
  return out;
}

export function PdfPathList({ paths, onChange }: { paths: string[]; onChange: (paths: string[]) => void }) {
  async function choose() {
    try {
      const picked = await openDialog({ multiple: true, filters: [PDF_FILTER] });
      if (picked) onChange(mergePaths(paths, Array.isArray(picked) ? picked : [picked]));
    } catch (error) {
      console.error('File selection error:', error);
    }
  }

  return (
    <div className="pdf-path-list">
      <button type="button" className="drop-zone" onClick={() => void choose()}>
        <span>Click to select PDF files</span>
        <span className="muted">Supports multiple files</span>
      </button>
      {paths.length > 0 && (
        <ul>
          {paths.map((p) => (
            <li key={p} title={p}>
              <span className="file-name">{fileNameOf(p)}</span>
              <button type="button" aria-label={`Remove ${fileNameOf(p)}`} onClick={() => onChange(paths.filter((q) => q !== p))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function filesOf(paths: string[]) {
  return paths.map((path) => ({ path, name: fileNameOf(path) }));
}
