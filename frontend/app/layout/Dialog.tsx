// A modal dialog over the window and the confirmation dialog built on it.
import { useEffect, type ReactNode } from 'react';
import { holdDialog } from '../openDialogs';

export function Modal({ title, children, onClose, className }: { title: string; children: ReactNode; onClose?: () => void; className?: string }) {
  useEffect(() => holdDialog(), []);
  return (
    <div className="modal-veil" onMouseDown={(e) => e.target === e.currentTarget && onClose?.()}>
      <div className={`modal ${className ?? ''}`} role="dialog" aria-modal="true" aria-label={title}>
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
