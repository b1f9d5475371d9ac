// The gate in front of the measurement tools on a page without a scale.
import { toast } from '../platform/notices';
import { Modal } from '../ui/Dialog';
import { useAppStore } from '../store/appStore';

export function ScaleRequiredDialog() {
  const shown = useAppStore((s) => s.showScaleRequiredWarning);
  if (!shown) return null;
  const dismiss = () => useAppStore.getState().dismissScaleRequiredWarning();
  const setScale = () => {
    const s = useAppStore.getState();
    s.dismissScaleRequiredWarning();
    s.setHighlightScaleSelector(true);
    s.setIsScaleMenuOpen(true);
    toast.info('Please select a scale from the dropdown or use custom calibration.');
  };
  return (
    <Modal title="Page Scale Required" onClose={dismiss}>
      <p className="modal-text">
        You need to set a scale for this page before using measurement tools. Select a preset scale or use custom calibration from the scale dropdown.
      </p>
      <div className="modal-buttons">
        <button type="button" onClick={dismiss}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={setScale}>
          Set Scale
        </button>
      </div>
    </Modal>
  );
}
