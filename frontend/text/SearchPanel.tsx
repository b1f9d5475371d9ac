// The search box of the title bar: the page's hits highlighted on the canvas,
// the stored text's snippets listed under it.
import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useSyncExternalStore, type KeyboardEvent } from 'react';
import { useCoreEvent } from '../platform/coreEvents';
import type { CoreChannel } from '../platform/coreCommands';
import { toast } from '../platform/notices';
import { ICON_SIZE } from '../ui/ActionButton';
import { useStore } from 'zustand';
import { useActionContext } from '../ui/ActionsProvider';
import { useCore } from '../ui/CoreProvider';
import type { AppStore } from '../ui/action';
import { emphasisParts } from './literalEmphasis';
import { SearchSession, type ReadingEvent } from './searchSession';
import './search.css';

function newSession(store: AppStore, core: CoreChannel): SearchSession {
  return new SearchSession({
    core,
    target: () => {
      const { currentProject, currentPageId } = store.getState();
      return { hasDocuments: (currentProject?.pdfs.length ?? 0) > 0, currentPageId };
    },
    setHighlights: (hits) => store.getState().setSearchHighlights(hits),
    clearHighlights: () => store.getState().clearSearchHighlights(),
    setCurrentPageId: (pageId) => store.getState().setCurrentPageId(pageId),
    notifyInfo: (text) => toast.info(text),
  });
}

function Snippet({ text, query }: { text: string; query: string }) {
  return (
    <span className="search-snippet">
      {emphasisParts(text, query).map((part, i) => (part.emphasised ? <mark key={i}>{part.text}</mark> : <span key={i}>{part.text}</span>))}
    </span>
  );
}

export function SearchPanel() {
  const { store } = useActionContext();
  const core = useCore();
  const session = useMemo(() => newSession(store, core), [store, core]);
  const view = useSyncExternalStore(session.subscribe, () => session.view);
  const close = useStore(store, (s) => s.setIsSearchOpen);
  const pageId = useStore(store, (s) => s.currentPageId);
  const project = useStore(store, (s) => s.currentProject);
  // A document's file changed on disk: its hits are those of the new text.
  const revisions = useStore(store, (s) => s.documentRevisions);
  const input = useRef<HTMLInputElement>(null);
  const trimmed = view.query.trim();

  useEffect(() => input.current?.focus(), []);
  useEffect(() => () => session.close(), [session]);
  useCoreEvent<ReadingEvent>('search-reading-page', (event) => session.readingProgress(event));
  const followed = useRef(false);
  useEffect(() => {
    // The first run is the panel opening, not a change.
    if (followed.current) session.contextChanged();
    followed.current = true;
  }, [session, pageId, project, revisions]);

  const closePanel = () => {
    session.close();
    close(false);
  };

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === 'Escape') {
      event.preventDefault();
      closePanel();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      void session.enter(event.shiftKey);
    }
  }

  const noResults = !view.searching && view.totalHits === 0 && view.pageHits.length === 0 && view.indexMatches.length === 0 && trimmed !== '';
  return (
    <div className="search-panel" data-no-drag>
      <Search size={ICON_SIZE} aria-hidden="true" className="muted" />
      <input
        ref={input}
        className="search-input"
        value={view.query}
        placeholder="Search document..."
        aria-label="Search document"
        onChange={(e) => session.setQuery(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {view.searching ? (
        <>
          <span className="spinner-small" role="status" aria-label="Searching" />
          {view.reading && (
            <span className="muted search-reading" role="status">
              Reading page {view.reading.pageIdx + 1}… {view.reading.progress}%
            </span>
          )}
        </>
      ) : (
        trimmed !== '' && (
          <button type="button" className="icon-button" title="Search" aria-label="Search" onClick={() => void session.searchNow()}>
            <Search size={ICON_SIZE} aria-hidden="true" />
          </button>
        )
      )}
      {noResults && <span className="muted search-none">No results</span>}
      {view.totalHits > 0 && (
        <>
          <span className="search-counter">
            {view.currentHit + 1} / {view.totalHits}
          </span>
          <button type="button" className="icon-button" title="Previous match" aria-label="Previous match" onClick={() => session.previous()}>
            <ChevronUp size={ICON_SIZE} aria-hidden="true" />
          </button>
          <button type="button" className="icon-button" title="Next match" aria-label="Next match" onClick={() => session.next()}>
            <ChevronDown size={ICON_SIZE} aria-hidden="true" />
          </button>
        </>
      )}
      <span className="titlebar-separator" />
      <button type="button" className="icon-button" title="Close (Esc)" aria-label="Close (Esc)" onClick={closePanel}>
        <X size={ICON_SIZE} aria-hidden="true" />
      </button>
      {view.indexMatches.length > 0 && trimmed !== '' && (
        <ul className="search-snippets" role="listbox" aria-label="Text matches">
          {view.indexMatches.map((match, i) => (
            <li key={`${match.page_index}-${match.char_offset}-${i}`}>
              <button type="button" className="search-snippet-row" onClick={() => void session.navigate(match)}>
                <span className="search-snippet-place">
                  #{i + 1} Page {match.page_index + 1}
                </span>
                <Snippet text={match.snippet} query={view.query} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
