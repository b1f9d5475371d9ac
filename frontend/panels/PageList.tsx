// The project's documents and their pages, as a list of names or a grid of
// thumbnails.
import { RefreshCw, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type RefObject } from 'react';
import { buildSchemeUrl } from '../platform/ipc';
import { toast } from '../platform/notices';
import { ConfirmDialog } from '../ui/Dialog';
import { thumbnailPath } from '../platform/pageAddresses';
import { pageIdOf, type Project, type ProjectPdf } from '../project/projectTypes';
import { useAppStore } from '../store/appStore';
import { ContextMenu } from './ContextMenu';
import { startBatchRename } from './PagesHeader';
import { openPageViewer } from './openPageViewer';
import { documentHasTakeoffs, isPageId, listedPageIndices, pageHasTakeoffs, pageListRows, pageName, renameText } from './pageListModel';
import { useRowWindow } from './virtualRows';
import { usePageListState } from './pageListState';

const TAKEOFF_COLOUR = '#FF2B00';
const LAZY_MARGIN = '200px';
/** Every row of the list view has this height, which lets it draw only the rows in view. */
const PAGE_ROW_HEIGHT = 30;
/** The hover buttons' icons: the trash can deletes, the refresh icon names pages from their text. */
const LIST_ICON_SIZE = 14;

interface Menu {
  x: number;
  y: number;
  pageId: string;
}

type Pending = { kind: 'page'; pdf: ProjectPdf; index: number; name: string } | { kind: 'pdf'; pdf: ProjectPdf };

function IngestionMarker({ pdf, processingTip }: { pdf: ProjectPdf; processingTip: string }) {
  if (pdf.ingestionStatus === 'processing') return <span className="spinner-small" title={processingTip} aria-label={processingTip} />;
  if (pdf.ingestionStatus === 'failed')
    return (
      <span className="error-marker" title="Text extraction failed" aria-label="Text extraction failed">
        !
      </span>
    );
  return null;
}

function MissingMarker({ cause }: { cause: string }) {
  return (
    <span className="missing-pdf" title={cause}>
      Missing PDF
    </span>
  );
}

function Dot({ title, size }: { title: string; size: number }) {
  return <span className="takeoff-dot" title={title} style={{ width: size, height: size, background: TAKEOFF_COLOUR }} />;
}

/** Loads the image once the tile comes within 200 pixels of the list's visible part. */
function LazyThumbnail({ pdf, index, scrollRoot }: { pdf: ProjectPdf; index: number; scrollRoot: HTMLElement | null }) {
  const holder = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(false);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (near || !holder.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setNear(true);
      },
      { root: scrollRoot, rootMargin: LAZY_MARGIN },
    );
    observer.observe(holder.current);
    return () => observer.disconnect();
  }, [near, scrollRoot]);
  const stored = pdf.thumbnails?.[index];
  const src = stored ? `data:image/png;base64,${stored}` : buildSchemeUrl(thumbnailPath(pdf.id, index));
  return (
    <div ref={holder} className="thumbnail-image">
      {near && !failed && <img src={src} alt="" onError={() => setFailed(true)} />}
    </div>
  );
}

function RenameInput({ initial, onDone }: { initial: string; onDone: (text: string | null) => void }) {
  const [text, setText] = useState(initial);
  const finished = useRef(false);
  const finish = (value: string | null) => {
    if (finished.current) return;
    finished.current = true;
    onDone(value);
  };
  return (
    <input
      autoFocus
      className="rename-input"
      aria-label="New name"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => finish(text)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') finish(text);
        if (e.key === 'Escape') finish(null);
      }}
    />
  );
}

function applyRename(id: string, text: string | null): void {
  const name = text === null ? null : renameText(text);
  if (name === null) return;
  const store = useAppStore.getState();
  if (isPageId(id)) store.renamePage(id, name);
  else store.renamePdf(id, name);
}

function DocumentRow({ project, pdf, editing, onEdit, onDelete }: RowProps & { pdf: ProjectPdf }) {
  const expanded = usePageListState((s) => s.expanded.has(pdf.id));
  const toggle = usePageListState((s) => s.toggle);
  const missingPdfs = useAppStore((s) => s.missingPdfs);
  if (editing === pdf.id) {
    return (
      <div className="document-header" data-pdf-id={pdf.id} style={{ height: PAGE_ROW_HEIGHT }}>
        <RenameInput initial={pdf.name} onDone={(text) => onEdit(pdf.id, text)} />
      </div>
    );
  }
  return (
    <div className="document-header" data-pdf-id={pdf.id} style={{ height: PAGE_ROW_HEIGHT }}>
      <button type="button" className="row-button" onClick={() => toggle(pdf.id)} onDoubleClick={() => onEdit(pdf.id, undefined)}>
        <span aria-hidden="true">{expanded ? '▾' : '▸'}</span>
        <span className="document-name" title={pdf.name}>
          {pdf.name}
        </span>
        {missingPdfs[pdf.id] !== undefined ? <MissingMarker cause={missingPdfs[pdf.id]} /> : <span className="muted">{pdf.pageCount} pgs</span>}
        <IngestionMarker pdf={pdf} processingTip="Document text is being processed" />
        {documentHasTakeoffs(project, pdf.id) && <Dot title="Contains takeoffs" size={8} />}
      </button>
      <span className="hover-buttons">
        <button type="button" className="icon-button" title="Batch rename pages" aria-label="Batch rename pages" onClick={() => startBatchRename(pdf)}>
          <RefreshCw size={LIST_ICON_SIZE} aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" title="Delete file set" aria-label="Delete file set" onClick={() => onDelete({ kind: 'pdf', pdf })}>
          <Trash2 size={LIST_ICON_SIZE} aria-hidden="true" />
        </button>
      </span>
    </div>
  );
}

function PageRow({ project, pdf, index, id, editing, onEdit, onMenu, onDelete }: RowProps & { pdf: ProjectPdf; index: number; id: string; onMenu: (m: Menu) => void }) {
  const current = useAppStore((s) => s.currentPageId === id);
  const missing = useAppStore((s) => s.missingPdfs[pdf.id]);
  const name = pageName(project, id, index);
  return (
    <div id={'page-item-' + id} className={`page-row${current ? ' current' : ''}`} style={{ height: PAGE_ROW_HEIGHT }}>
      {editing === id ? (
        <RenameInput initial={name} onDone={(text) => onEdit(id, text)} />
      ) : (
        <>
          <button
            type="button"
            className="row-button"
            aria-current={current ? 'page' : undefined}
            onClick={() => useAppStore.getState().setCurrentPageId(id)}
            onDoubleClick={() => onEdit(id, undefined)}
            onContextMenu={(e: MouseEvent) => {
              e.preventDefault();
              onMenu({ x: e.clientX, y: e.clientY, pageId: id });
            }}
          >
            <span className="page-name" title={name}>
              {name}
            </span>
            {missing !== undefined && <MissingMarker cause={missing} />}
            {current && (
              <span className="current-marker" aria-hidden="true">
                ●
              </span>
            )}
            {pageHasTakeoffs(project, id) && <Dot title="Has takeoffs" size={8} />}
          </button>
          <button
            type="button"
            className="icon-button hover-buttons"
            title="Delete page"
            aria-label="Delete page"
            onClick={() => onDelete({ kind: 'page', pdf, index, name })}
          >
            <Trash2 size={LIST_ICON_SIZE} aria-hidden="true" />
          </button>
        </>
      )}
    </div>
  );
}

interface RowProps {
  project: Project;
  editing: string | null;
  /** `undefined` starts renaming the row; a text or null ends it. */
  onEdit: (id: string, text: string | null | undefined) => void;
  onDelete: (p: Pending) => void;
}

/** Draws only the rows in view of `scroller`, so a document of thousands of pages costs what the panel shows. */
function ListView({
  project,
  scroller,
  onMenu,
  onDelete,
}: {
  project: Project;
  scroller: RefObject<HTMLElement | null>;
  onMenu: (m: Menu) => void;
  onDelete: (p: Pending) => void;
}) {
  const expanded = usePageListState((s) => s.expanded);
  const [editing, setEditing] = useState<string | null>(null);
  const rows = useMemo(() => pageListRows(project, expanded), [project, expanded]);
  const visible = useRowWindow(scroller, rows.length, PAGE_ROW_HEIGHT, project.id);

  const onEdit = (id: string, text: string | null | undefined) => {
    if (text === undefined) {
      setEditing(id);
      return;
    }
    setEditing(null);
    applyRename(id, text);
  };
  const props = { project, editing, onEdit, onDelete };

  return (
    <div className="page-list">
      {visible.before > 0 && <div aria-hidden="true" style={{ height: visible.before }} />}
      {rows
        .slice(visible.start, visible.end)
        .map((row) =>
          row.kind === 'document' ? (
            <DocumentRow key={row.pdf.id} pdf={row.pdf} {...props} />
          ) : (
            <PageRow key={row.id} pdf={row.pdf} index={row.index} id={row.id} onMenu={onMenu} {...props} />
          ),
        )}
      {visible.after > 0 && <div aria-hidden="true" style={{ height: visible.after }} />}
    </div>
  );
}

function ThumbnailView({ project, onMenu, scrollRoot }: { project: Project; onMenu: (m: Menu) => void; scrollRoot: HTMLElement | null }) {
  const expanded = usePageListState((s) => s.expanded);
  const toggle = usePageListState((s) => s.toggle);
  const currentPageId = useAppStore((s) => s.currentPageId);
  const size = useAppStore((s) => s.preferences.thumbnailSize);
  const missingPdfs = useAppStore((s) => s.missingPdfs);
  const { setCurrentPageId, deletePage } = useAppStore.getState();

  return (
    <div className="page-list thumbnails">
      {project.pdfs.map((pdf) => (
        <div key={pdf.id} className="document" data-pdf-id={pdf.id}>
          <button type="button" className="row-button document-header" onClick={() => toggle(pdf.id)}>
            <span aria-hidden="true">{expanded.has(pdf.id) ? '▾' : '▸'}</span>
            <span className="document-name" title={pdf.name}>
              {pdf.name}
            </span>
            {missingPdfs[pdf.id] !== undefined ? <MissingMarker cause={missingPdfs[pdf.id]} /> : <span className="muted">{pdf.pageCount} pgs</span>}
            <IngestionMarker pdf={pdf} processingTip="Processing document text..." />
          </button>
          {expanded.has(pdf.id) && (
            <div className="thumbnail-grid" style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${size}px, 1fr))` }}>
              {listedPageIndices(pdf)
                .filter((index) => index < pdf.pageCount)
                .map((index) => {
                  const id = pageIdOf(pdf.id, index);
                  const name = pageName(project, id, index);
                  return (
                    <div
                      key={id}
                      id={'page-item-' + id}
                      className={`thumbnail-tile${id === currentPageId ? ' current' : ''}`}
                      title={name}
                      onClick={() => setCurrentPageId(id)}
                      onContextMenu={(e) => {
                        e.preventDefault();
                        onMenu({ x: e.clientX, y: e.clientY, pageId: id });
                      }}
                    >
                      {missingPdfs[pdf.id] !== undefined ? (
                        <div className="thumbnail-image missing-pdf-tile">Missing PDF</div>
                      ) : (
                        <LazyThumbnail pdf={pdf} index={index} scrollRoot={scrollRoot} />
                      )}
                      <span className="tile-number">{index + 1}</span>
                      {pageHasTakeoffs(project, id) && <span className="tile-dot" title="Has takeoffs" />}
                      <button
                        type="button"
                        className="tile-delete hover-buttons"
                        aria-label="Delete page"
                        onClick={(e) => {
                          e.stopPropagation();
                          if (window.confirm(`Delete page "${name}"?`)) deletePage(pdf.id, index);
                        }}
                      >
                        <Trash2 size={LIST_ICON_SIZE} aria-hidden="true" />
                      </button>
                    </div>
                  );
                })}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}

export function PageList() {
  const project = useAppStore((s) => s.currentProject);
  const mode = useAppStore((s) => s.preferences.pageViewMode);
  const expandAll = usePageListState((s) => s.expandAll);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [scrollRoot, setScrollRoot] = useState<HTMLElement | null>(null);
  const scroller = useRef<HTMLElement | null>(null);
  const holdScroller = useCallback((element: HTMLDivElement | null) => {
    scroller.current = element;
    setScrollRoot(element);
  }, []);
  const pdfIds = project?.pdfs.map((p) => p.id).join('\n') ?? '';

  useEffect(() => {
    if (pdfIds) expandAll(pdfIds.split('\n'));
  }, [pdfIds, expandAll]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    document.addEventListener('click', close);
    return () => document.removeEventListener('click', close);
  }, [menu]);

  if (!project) return null;

  function confirm(p: Pending) {
    setPending(null);
    const store = useAppStore.getState();
    if (p.kind === 'page') {
      store.deletePage(p.pdf.id, p.index);
      toast.success(`Deleted "${p.name}" successfully`);
    } else {
      store.deletePdf(p.pdf.id);
      toast.success(`Deleted "${p.pdf.name}" successfully`, { description: 'All associated markups and metadata have been removed.' });
    }
  }

  return (
    <div className="page-list-scroll" ref={holdScroller}>
      {mode === 'thumbnail' ? (
        <ThumbnailView project={project} onMenu={setMenu} scrollRoot={scrollRoot} />
      ) : (
        <ListView project={project} scroller={scroller} onMenu={setMenu} onDelete={setPending} />
      )}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          entries={[{ label: 'Open in New Window', icon: '◑', run: () => void openPageViewer(project.id, menu.pageId, mode === 'list') }]}
        />
      )}
      {pending?.kind === 'page' && (
        <ConfirmDialog
          title="Delete Page?"
          text={`This will remove "${pending.name}" from the list.`}
          confirmLabel="Delete Page"
          onConfirm={() => confirm(pending)}
          onCancel={() => setPending(null)}
        />
      )}
      {pending?.kind === 'pdf' && (
        <ConfirmDialog
          title="Are you absolutely sure?"
          text={`This will permanently delete "${pending.pdf.name}" and remove all associated markups across ${pending.pdf.pageCount} pages. This action cannot be undone.`}
          confirmLabel="Delete File Set"
          onConfirm={() => confirm(pending)}
          onCancel={() => setPending(null)}
        />
      )}
    </div>
  );
}
