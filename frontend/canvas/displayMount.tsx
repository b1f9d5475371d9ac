// Places the page canvas, the scale selector and the scale gate into the
// window frame through the elements it leaves for them.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { ScaleRequiredDialog } from '../scale/ScaleRequiredDialog';
import { ScaleSelector } from '../scale/ScaleSelector';
import { CanvasMap } from './CanvasMap';

const CANVAS_HOST = '#page-canvas';
const SELECTOR_HOST = '#bottom-panel .bottom-header';

function findTargets(): { canvas: Element | null; selector: Element | null } {
  return { canvas: document.querySelector(CANVAS_HOST), selector: document.querySelector(SELECTOR_HOST) };
}

function selectorSlot(header: Element | null): Element | null {
  if (!header) return null;
  let slot = header.querySelector(':scope > .scale-selector-slot');
  if (!slot) {
    slot = document.createElement('span');
    slot.className = 'scale-selector-slot';
    header.insertBefore(slot, header.children[1] ?? null);
  }
  return slot;
}

function DisplayPortals() {
  const [targets, setTargets] = useState(findTargets);
  useEffect(() => {
    const observer = new MutationObserver(() => {
      const next = findTargets();
      setTargets((now) => (now.canvas === next.canvas && now.selector === next.selector ? now : next));
    });
    observer.observe(document.body, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, []);
  const slot = selectorSlot(targets.selector);
  return (
    <>
      {targets.canvas && createPortal(<CanvasMap />, targets.canvas)}
      {slot && createPortal(<ScaleSelector />, slot)}
      <ScaleRequiredDialog />
    </>
  );
}

/** Mounts the page display beside the application's own root. */
export function mountPageDisplay(): void {
  const root = document.createElement('div');
  root.id = 'page-display-root';
  document.body.appendChild(root);
  createRoot(root).render(<DisplayPortals />);
}
