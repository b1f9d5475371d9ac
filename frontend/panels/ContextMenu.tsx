// A small menu at the pointer, over everything else.
import { useEffect } from 'react';
import { holdOpenMenu } from '../ui/openMenu';
import { useMenuInWindow } from '../ui/useMenuInWindow';

export interface MenuEntry {
  label: string;
  icon: string;
  disabled?: boolean;
  run(): void;
}

export function ContextMenu({ x, y, entries, onClose }: { x: number; y: number; entries: MenuEntry[]; onClose: () => void }) {
  const root = useMenuInWindow<HTMLDivElement>(true, { side: 'below', anchor: { left: x, top: y, right: x, bottom: y } });
  useEffect(() => holdOpenMenu(onClose), [onClose]);
  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) onClose();
    };
    // Watching starts late so that the click that opened the menu does not close it.
    const timer = setTimeout(() => {
      window.addEventListener('mousedown', onPress);
    }, 10);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('mousedown', onPress);
    };
  }, [onClose]);

  return (
    <div ref={root} className="menu context-menu" role="menu">
      {entries.map((entry) => (
        <button
          key={entry.label}
          type="button"
          role="menuitem"
          disabled={entry.disabled}
          onClick={() => {
            entry.run();
            onClose();
          }}
        >
          <span aria-hidden="true">{entry.icon}</span> {entry.label}
        </button>
      ))}
    </div>
  );
}
