// Keeps an open menu inside the window (see menuPlacement.ts): placed on its
// anchor when it opens, placed again when the window's size changes, and kept
// in the window when its own entries change its height.
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { keepMenuTop, placeMenu, type Box, type MenuAlign, type MenuPlace, type MenuSide } from './menuPlacement';

export interface MenuInWindow {
  side: MenuSide;
  align?: MenuAlign;
  /** The box the menu opens from; the menu's parent element when not given. */
  anchor?: Box;
}

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

/** The menu's size with all its entries shown, measured where it will be laid out. */
function naturalSize(menu: HTMLElement) {
  apply(menu, { left: 0, top: 0, maxHeight: Number.NaN });
  const { width, height } = menu.getBoundingClientRect();
  return { width, height: Math.max(height, menu.scrollHeight) };
}

function apply(menu: HTMLElement, place: MenuPlace): void {
  menu.style.position = 'fixed';
  // the height given is the whole box's, its padding and border inside it
  menu.style.boxSizing = 'border-box';
  menu.style.left = `${place.left}px`;
  menu.style.top = `${place.top}px`;
  menu.style.right = 'auto';
  menu.style.bottom = 'auto';
  menu.style.maxHeight = Number.isNaN(place.maxHeight) ? '' : `${place.maxHeight}px`;
  menu.style.overflowY = 'auto';
}

/** The ref goes on the menu's root element, which is rendered while the menu is open. */
export function useMenuInWindow<T extends HTMLElement>(open: boolean, options: MenuInWindow): RefObject<T | null> {
  const menu = useRef<T>(null);
  const latest = useRef(options);
  latest.current = options;
  const { left, top, right, bottom } = options.anchor ?? { left: NaN, top: NaN, right: NaN, bottom: NaN };
  useLayoutEffect(() => {
    const element = menu.current;
    if (!open || !element) return;
    let place: MenuPlace | null = null;
    const anchorBox = (): Box => latest.current.anchor ?? (element.parentElement ?? element).getBoundingClientRect();
    const placeFresh = () => {
      const { side, align } = latest.current;
      place = placeMenu(anchorBox(), naturalSize(element), windowSize(), side, align);
      apply(element, place);
    };
    const keepInWindow = () => {
      if (!place) return;
      place = keepMenuTop(place, naturalSize(element).height, windowSize());
      apply(element, place);
    };
    placeFresh();
    window.addEventListener('resize', placeFresh);
    // its entries can change while it is open (a column shown again adds a row)
    const observer = new MutationObserver(keepInWindow);
    observer.observe(element, { childList: true, subtree: true, characterData: true });
    return () => {
      window.removeEventListener('resize', placeFresh);
      observer.disconnect();
    };
  }, [open, left, top, right, bottom]);
  return menu;
}
