// The page canvas component: React only mounts the pixi scene and draws the
// overlays over it.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useAppStore } from '../store/appStore';
import { CalibrationDialog } from '../scale/CalibrationDialog';
import { CutoutBanner } from '../tools/CutoutBanner';
import { NoteTool } from '../tools/draw/noteTool';
import { NoteDialog } from '../tools/NoteDialog';
import { ContextMenu } from '../panels/ContextMenu';
import type { CanvasMenu } from '../tools/select/contextMenu';
import type { ToolManager } from '../tools/toolManager';
import { PageCanvas } from './pageScene';
import { ComparePanel } from './ComparePanel';
import './canvas.css';

export interface CanvasMapProps {
  readOnly?: boolean;
  /** Told of each scene made for this component, and of null when it goes; a new function makes a new scene, so keep it stable. */
  onScene?(scene: PageCanvas | null): void;
}

export function CanvasMap({ readOnly = false, onScene }: CanvasMapProps) {
  const host = useRef<HTMLDivElement>(null);
  const [loading, setLoading] = useState(false);
  const [compareLoading, setCompareLoading] = useState(false);
  const pageId = useAppStore((s) => s.currentPageId);
  const [tools, setTools] = useState<ToolManager | null>(null);
  const [menu, setMenu] = useState<CanvasMenu | null>(null);

  useEffect(() => {
    if (!host.current) return;
    const canvas = new PageCanvas(host.current, { readOnly, onLoading: setLoading, onCompareLoading: setCompareLoading });
    setTools(canvas.tools);
    setMenu(canvas.menu);
    onScene?.(canvas);
    // Reachable under remote control, the way the store is.
    if (globalThis.navigator?.webdriver === true) (globalThis as { __BREVANTILE_CANVAS__?: PageCanvas }).__BREVANTILE_CANVAS__ = canvas;
    void canvas.initApp();
    return () => {
      onScene?.(null);
      canvas.dispose();
      setTools(null);
      setMenu(null);
    };
  }, [readOnly, onScene]);

  return (
    <div className="canvas-map" onContextMenu={(e) => readOnly && e.preventDefault()}>
      <div ref={host} className="canvas-map-host" />
      {!pageId && (
        <div className="canvas-overlay">
          <div>
            <div className="empty-title">No PDF Loaded</div>
            <div className="empty-text">Upload a PDF to start takeoff</div>
          </div>
        </div>
      )}
      {(loading || compareLoading) && (
        <div className="canvas-overlay">
          <div className="canvas-loading" role="status">
            <span className="notice-spinner" aria-hidden="true" />
            <span>{compareLoading ? 'Loading compare pages...' : 'Loading...'}</span>
          </div>
        </div>
      )}
      {!readOnly && <ComparePanel loading={compareLoading} />}
      {!readOnly && <CutoutBanner />}
      {tools && !readOnly && <CalibrationPrompt tools={tools} />}
      {tools && !readOnly && <NotePrompt tools={tools} />}
      {menu && !readOnly && <PageContextMenu menu={menu} />}
    </div>
  );
}

/** The dialog that asks for the drawn line's real length, while the calibration tool waits for it. */
function CalibrationPrompt({ tools }: { tools: ToolManager }) {
  const calibration = tools.calibration;
  const distance = useSyncExternalStore(
    (listener) => tools.subscribe(listener),
    () => calibration.pendingDistance,
  );
  if (distance === null) return null;
  const awaiting = calibration.states.awaitingLength;
  return <CalibrationDialog pixelDistance={distance} onSubmit={(text, unit) => awaiting.submit(text, unit)} onClose={() => awaiting.close()} />;
}

/** The text dialog of the note just placed, while the note tool waits for it. */
function NotePrompt({ tools }: { tools: ToolManager }) {
  const note = tools.tool('note');
  const pending = useSyncExternalStore(
    (listener) => tools.subscribe(listener),
    () => (note instanceof NoteTool ? note.pendingNoteId : null),
  );
  if (!(note instanceof NoteTool) || pending === null) return null;
  const awaiting = note.states.awaitingText;
  // a fresh dialog for every note
  return <NoteDialog key={pending} onSubmit={(text) => awaiting.submit(text)} onClose={() => awaiting.close()} />;
}

/** The right-click menu of the page, while one is open. */
function PageContextMenu({ menu }: { menu: CanvasMenu }) {
  const open = useSyncExternalStore(
    (listener) => menu.subscribe(listener),
    () => menu.current,
  );
  if (!open) return null;
  return <ContextMenu x={open.x} y={open.y} entries={open.items} onClose={menu.close} />;
}
