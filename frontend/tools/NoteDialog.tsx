// The text of a note just placed on the page.
import { useEffect, useRef, useState } from 'react';
import { Modal } from '../ui/Dialog';
import './drawingOverlays.css';

/** The dialog opens over the canvas that just had the press; the text area takes the focus once it is up. */
export const NOTE_FOCUS_DELAY_MS = 100;

interface NoteDialogProps {
  onSubmit(text: string): void;
  onClose(): void;
}

export function NoteDialog({ onSubmit, onClose }: NoteDialogProps) {
  const [text, setText] = useState('');
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => field.current?.focus(), NOTE_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  return (
    <Modal title="Add Note" onClose={onClose} className="note-dialog">
      <p className="modal-text">Enter the text for this note annotation.</p>
      <label className="note-field">
        <span>Note Text</span>
        <textarea
          ref={field}
          value={text}
          rows={4}
          placeholder="Enter your note..."
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              onSubmit(text);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              onClose();
            }
          }}
        />
      </label>
      <div className="modal-buttons">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={() => onSubmit(text)}>
          Add Note
        </button>
      </div>
    </Modal>
  );
}
