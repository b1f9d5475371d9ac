// A drag that follows the pointer over the whole window, not just the handle.

/** Calls `onMove` for every pointer move until the button is released, then `onEnd`. */
export function followPointerDrag(onMove: (e: PointerEvent) => void, onEnd: () => void): void {
  const up = () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', up);
    onEnd();
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', up);
}
