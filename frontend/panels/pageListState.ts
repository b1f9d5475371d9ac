// Which documents the page list shows expanded, for as long as the window is open.
import { create } from 'zustand';

interface PageListState {
  expanded: Set<string>;
  expandAll(ids: string[]): void;
  expand(id: string): void;
  toggle(id: string): void;
}

export const usePageListState = create<PageListState>()((set) => ({
  expanded: new Set(),
  expandAll: (ids) => set((s) => ({ expanded: new Set([...s.expanded, ...ids]) })),
  expand: (id) => set((s) => ({ expanded: new Set([...s.expanded, id]) })),
  toggle: (id) =>
    set((s) => {
      const expanded = new Set(s.expanded);
      if (expanded.has(id)) expanded.delete(id);
      else expanded.add(id);
      return { expanded };
    }),
}));
