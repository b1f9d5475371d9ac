// The notice over the canvas while a cut-out is being drawn.
import { useAppStore } from '../store/appStore';
import './drawingOverlays.css';

export function CutoutBanner() {
  const cutting = useAppStore((s) => s.isCuttingOut);
  if (!cutting) return null;
  return (
    <div className="cutout-banner" role="status">
      CUTOUT MODE - Draw polygon to remove area. Press Enter to finish, Esc to cancel.
    </div>
  );
}
