// The pages view's header: batch renaming, list or thumbnails, more pages.
import { useState } from 'react';
import { useMenuInWindow } from '../ui/useMenuInWindow';
import { useAppStore } from '../store/appStore';
import { useAddPagesDialog } from './addPagesDialogOpen';
import type { ProjectPdf } from '../project/projectTypes';
import { firstPageOf } from './pageListModel';
import { usePageListState } from './pageListState';

export function startBatchRename(pdf: ProjectPdf): void {
  const store = useAppStore.getState();
  const first = firstPageOf(pdf);
  if (!store.currentPageId?.startsWith(pdf.id + ':')) store.setCurrentPageId(first);
  usePageListState.getState().expand(pdf.id);
  store.setIsBatchRenameActive(true);
  setTimeout(() => document.getElementById('page-item-' + first)?.scrollIntoView({ behavior: 'smooth', block: 'center' }), 150);
}

export function PagesHeader() {
  const pdfs = useAppStore((s) => s.currentProject?.pdfs ?? []);
  const mode = useAppStore((s) => s.preferences.pageViewMode);
  const size = useAppStore((s) => s.preferences.thumbnailSize);
  const { setPageViewMode, setThumbnailSize } = useAppStore.getState();
  const [menuOpen, setMenuOpen] = useState(false);
  const menu = useMenuInWindow<HTMLDivElement>(menuOpen, { side: 'below' });

  return (
    <div className="pages-header">
      <div className="menu-anchor">
        <button type="button" className="icon-button" title="Batch rename pages" aria-label="Batch rename pages" onClick={() => setMenuOpen(!menuOpen)}>
          ✎
        </button>
        {menuOpen && (
          <div ref={menu} className="menu" role="menu">
            {pdfs.length === 0 ? (
              <button type="button" role="menuitem" disabled>
                No PDFs available
              </button>
            ) : (
              pdfs.map((pdf) => (
                <button
                  key={pdf.id}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setMenuOpen(false);
                    startBatchRename(pdf);
                  }}
                >
                  {pdf.name}
                </button>
              ))
            )}
          </div>
        )}
      </div>
      <button type="button" className="icon-button" title="List view" aria-label="List view" aria-pressed={mode === 'list'} onClick={() => setPageViewMode('list')}>
        ☰
      </button>
      <button
        type="button"
        className="icon-button"
        title="Thumbnail view"
        aria-label="Thumbnail view"
        aria-pressed={mode === 'thumbnail'}
        onClick={() => setPageViewMode('thumbnail')}
      >
        ▦
      </button>
      <button type="button" className="icon-button" title="Add more pages" aria-label="Add more pages" onClick={() => useAddPagesDialog.getState().setOpen(true)}>
        +
      </button>
      {mode === 'thumbnail' && (
        <input type="range" aria-label="Size" title="Size" min={60} max={200} step={10} value={size} onChange={(e) => setThumbnailSize(Number(e.target.value))} />
      )}
    </div>
  );
}
