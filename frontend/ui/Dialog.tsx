// A modal dialog over the window and the confirmation dialog built on it.
import { useEffect, useRef, type ReactNode } from 'react';
import { holdDialog } from '../platform/openDialogs';

/**
 * While the dialog is open its field keeps the focus: a press that lands on
 * nothing focusable (the page press that opened the dialog, say) would leave
 * the focus on the page, and the next keys would reach the shortcuts.
 * Answers the clean-up.
 */
function keepFocusIn(box: HTMLElement | null): (() => void) | undefined {
  if (!box) return undefined;
  const onFocusOut = (event: FocusEvent) => {
    const lost = event.target as HTMLElement;
    if (event.relatedTarget || !box.contains(lost)) return;
    setTimeout(() => {
      if (box.isConnected && lost.isConnected && document.activeElement === document.body) lost.focus();
    });
  };
  box.addEventListener('focusout', onFocusOut);
  return () => box.removeEventListener('focusout', onFocusOut);
}

export function Modal({ title, children, onClose, className }: { title: string; children: ReactNode; onClose?: () => void; className?: string }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => holdDialog(), []);
  useEffect(() => keepFocusIn(box.current), []);
  return (
    <div className="modal-veil" onMouseDown={(e) => e.target === e.currentTarget && onClose?.()}>
      <div ref={box} className={`modal ${className ?? ''}`} role="dialog" aria-modal="true" aria-label={title}>
        <h2 className="modal-title">{title}</h2>
        {children}
      </div>
    </div>
  );
}

export interface ConfirmDialogProps {
  title: string;
  text: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({ title, text, confirmLabel, onConfirm, onCancel }: ConfirmDialogProps) {
  return (
    <Modal title={title} onClose={onCancel}>
      <p className="modal-text">{text}</p>
      <div className="modal-buttons">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="destructive" onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}

export function BusyOverlay({ message }: { message: string }) {
  return (
    <div className="busy-veil" role="alert" aria-busy="true">
      <span className="notice-spinner" aria-hidden="true" />
      <span>{message}</span>
    </div>
  );
}
