// A button for one action: its label as title, its icon, pressed and
// disabled as the store says.
import type { LucideIcon } from 'lucide-react';
import { useStore } from 'zustand';
import { useTheme, type ResolvedTheme } from './theme';
import { isEnabled, labelOf, runAction, type Action, type ActionIcon } from './action';
import { useActionContext } from './ActionsProvider';

export const ICON_SIZE = 16;

function iconFor(icon: ActionIcon, theme: ResolvedTheme): LucideIcon {
  return 'light' in icon ? icon[theme] : icon;
}

/** An icon button, or with its label written under the icon. */
export function ActionButton({ action, withLabel = false }: { action: Action; withLabel?: boolean }) {
  const context = useActionContext();
  const label = useStore(context.store, (s) => labelOf(action, s));
  const enabled = useStore(context.store, (s) => isEnabled(action, s));
  const pressed = useStore(context.store, (s) => action.pressed?.(s));
  const { resolved } = useTheme();
  const Icon = iconFor(action.icon, resolved);
  return (
    <button
      type="button"
      className={withLabel ? undefined : 'icon-button'}
      title={label}
      aria-label={label}
      aria-pressed={pressed}
      disabled={!enabled}
      onClick={() => runAction(action, context)}
    >
      <Icon size={ICON_SIZE} aria-hidden="true" />
      {withLabel && <span>{label}</span>}
    </button>
  );
}
