// Whether the add-pages dialog is open: the page list's header opens it, the main window hosts it.
import { create } from 'zustand';

export const useAddPagesDialog = create<{ open: boolean; setOpen(open: boolean): void }>()((set) => ({
  open: false,
  setOpen: (open) => set({ open }),
}));
