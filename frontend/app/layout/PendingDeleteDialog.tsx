// Confirms deleting a markup that carries sub-items.
import { useEffect } from 'react';
import { useAppStore } from '../../store/appStore';
import type { Markup } from '../../model/markup';
import { ConfirmDialog } from '../../ui/Dialog';

function findMarkup(markups: Record<string, Markup[]> | undefined, id: string | null): Markup | null {
  if (!id || !markups) return null;
  for (const list of Object.values(markups)) {
    const found = list?.find((m) => m.id === id);
    if (found) return found;
  }
  return null;
}

export function pendingDeleteText(markup: Markup): string {
  const name = typeof markup.properties?.name === 'string' && markup.properties.name ? markup.properties.name : 'This item';
  const count = Array.isArray(markup.properties?.subItems) ? markup.properties.subItems.length : 0;
  return `"${name}" has ${count} sub-item(s). Deleting it will remove all sub-items permanently.`;
}

export function PendingDeleteDialog() {
  const id = useAppStore((s) => s.pendingDeleteMarkupId);
  const markup = useAppStore((s) => findMarkup(s.currentProject?.markups, s.pendingDeleteMarkupId));
  useEffect(() => {
    if (id && !markup) useAppStore.getState().setPendingDeleteMarkupId(null);
  }, [id, markup]);
  if (!markup) return null;
  return (
    <ConfirmDialog
      title="Delete Item with Sub-items?"
      text={pendingDeleteText(markup)}
      confirmLabel="Delete All"
      onConfirm={() => useAppStore.getState().confirmDeleteMarkup()}
      onCancel={() => useAppStore.getState().setPendingDeleteMarkupId(null)}
    />
  );
}
