// The dialog that turns a drawn line of known length into the page's scale.
import { useEffect, useRef, useState } from 'react';
import { Modal } from '../ui/Dialog';
import { useAppStore } from '../store/appStore';
import { calibrationInput, type CalibrationUnit } from '../model/calibration';

const UNITS: { unit: CalibrationUnit; label: string }[] = [
  { unit: 'ft', label: 'Feet' },
  { unit: 'in', label: 'Inches' },
  { unit: 'm', label: 'Meters' },
  { unit: 'cm', label: 'CM' },
];

function placeholderFor(unit: CalibrationUnit): string {
  if (unit === 'ft') return `e.g. 10' 6" or 10.5`;
  if (unit === 'm') return 'e.g. 3.2';
  return 'e.g. 10.5';
}

interface CalibrationDialogProps {
  pixelDistance: number;
  /** Answers whether the text was a length and was applied. */
  onSubmit(text: string, unit: CalibrationUnit): boolean;
  onClose(): void;
}

export function CalibrationDialog({ pixelDistance, onSubmit, onClose }: CalibrationDialogProps) {
  const metric = useAppStore((s) => s.preferences.measurementSystem === 'metric');
  const [text, setText] = useState('');
  const [unit, setUnit] = useState<CalibrationUnit>(metric ? 'm' : 'ft');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const parsed = calibrationInput(text, unit);

  function apply(): void {
    if (parsed) onSubmit(text, unit);
  }

  return (
    <Modal title="Calibrate Scale" onClose={onClose} className="calibration-dialog">
      <p className="modal-text">Enter the real-world length of the measured line ({pixelDistance.toFixed(1)} px).</p>
      <div className="calibration-units" role="group" aria-label="Unit">
        {UNITS.map((u) => (
          <button key={u.unit} type="button" aria-pressed={unit === u.unit} className={unit === u.unit ? 'active' : ''} onClick={() => setUnit(u.unit)}>
            {u.label}
          </button>
        ))}
      </div>
      <label className="calibration-field">
        <span>Known Distance</span>
        <input
          ref={input}
          id="calibration-distance"
          value={text}
          placeholder={placeholderFor(unit)}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') apply();
            if (e.key === 'Escape') onClose();
          }}
        />
      </label>
      <p className="modal-text calibration-help">Supports fractions (1/4), feet/inches (10' 6"), and decimals.</p>
      <div className="modal-buttons">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!parsed} onClick={apply}>
          Apply Calibration
        </button>
      </div>
    </Modal>
  );
}
