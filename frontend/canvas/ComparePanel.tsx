// The compare panel over the canvas's top-left corner: the target page, the
// overlay's opacity, the layer switches and the alignment.
import type { ReactNode } from 'react';
import { useAppStore } from '../store/appStore';
import type { AlignmentMode } from '../store/compare';
import { alignmentProgress, compareTargets, offsetReadout } from './comparePanelModel';

const NUDGES: [string, string, { x: number; y: number }][] = [
  ['Nudge left', '←', { x: -5, y: 0 }],
  ['Nudge up', '↑', { x: 0, y: -5 }],
  ['Nudge down', '↓', { x: 0, y: 5 }],
  ['Nudge right', '→', { x: 5, y: 0 }],
];

export function ComparePanel({ loading }: { loading: boolean }) {
  const compare = useAppStore((s) => s.compare);
  const project = useAppStore((s) => s.currentProject);
  const currentPageId = useAppStore((s) => s.currentPageId);
  const actions = useAppStore.getState();
  if (!compare.active || !project || !currentPageId) return null;
  const targets = compareTargets(project, currentPageId);
  const target = targets.find((t) => t.pageId === compare.targetPageId);
  const mode = compare.alignmentMode;
  const modeButton = (of: AlignmentMode, title: string, text: string) => (
    <button type="button" title={title} aria-label={title} className={mode === of ? 'active' : ''} onClick={() => actions.setCompareAlignmentMode(of)}>
      {text}
    </button>
  );
  return (
    <div className="compare-panel">
      <div className="compare-header">
        <div>
          <div className="compare-title">Compare</div>
          <div className="compare-subtitle">
            {loading ? (
              <>
                <span className="notice-spinner" aria-hidden="true" />
                Loading compare pages...
              </>
            ) : (
              (target?.label ?? 'Select page')
            )}
          </div>
        </div>
        <button type="button" title="Exit compare" aria-label="Exit compare" onClick={() => actions.stopCompare()}>
          ✕
        </button>
      </div>
      {targets.length === 0 ? (
        <div className="compare-empty">No other pages available.</div>
      ) : (
        <select aria-label="Compare target" value={target ? target.pageId : ''} onChange={(e) => actions.setCompareTargetPage(e.target.value)}>
          <option value="" disabled>
            Select page
          </option>
          {targets.map((t) => (
            <option key={t.pageId} value={t.pageId}>
              {t.label}
            </option>
          ))}
        </select>
      )}
      <label className="compare-opacity">
        Opacity
        <input
          type="range"
          min={20}
          max={100}
          step={5}
          value={Math.round(compare.opacity * 100)}
          onChange={(e) => actions.setCompareOpacity(Number(e.target.value) / 100)}
        />
        <span>{Math.round(compare.opacity * 100)}%</span>
      </label>
      <div className="compare-row">
        <LayerButton label="Base" dot="compare-dot-base" visible={compare.showBase} onToggle={() => actions.setCompareLayerVisibility('base', !compare.showBase)} />
        <LayerButton
          label="Overlay"
          dot="compare-dot-overlay"
          visible={compare.showOverlay}
          onToggle={() => actions.setCompareLayerVisibility('overlay', !compare.showOverlay)}
        />
      </div>
      <div className="compare-row">
        {modeButton('page', 'Page align', 'Page')}
        {modeButton('drag', 'Move: hold Shift and drag', 'Move')}
        {modeButton('points', `3-point ${alignmentProgress(compare)}`, `3-point ${alignmentProgress(compare)}`)}
        <button type="button" title="Reset alignment" aria-label="Reset alignment" onClick={() => actions.resetCompareAlignment()}>
          ⟲
        </button>
      </div>
      <div className="compare-row">
        {NUDGES.map(([title, arrow, offset]) => (
          <button key={title} type="button" title={title} aria-label={title} onClick={() => actions.nudgeCompare(offset)}>
            {arrow}
          </button>
        ))}
        <span className="compare-offset">{offsetReadout(compare.transform)}</span>
      </div>
      {mode === 'drag' && <div className="compare-hint">Hold Shift while dragging on the canvas to move the red overlay.</div>}
    </div>
  );
}

function LayerButton({ label, dot, visible, onToggle }: { label: string; dot: string; visible: boolean; onToggle(): void }): ReactNode {
  return (
    <button type="button" className={visible ? '' : 'dimmed'} aria-pressed={visible} onClick={onToggle}>
      <span className={`compare-dot ${dot}`} aria-hidden="true" />
      {label}
      <EyeIcon open={visible} />
    </button>
  );
}

function EyeIcon({ open }: { open: boolean }) {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
      {!open && <path d="M3 3l18 18" />}
    </svg>
  );
}
