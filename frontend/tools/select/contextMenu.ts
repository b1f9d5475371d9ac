// The canvas's right-click menu: what lies under the click (an edge that can
// take a new point, an area that can be cut), and the entries that act on it.
import type { StoreApi } from 'zustand';
import { coreChannel, type CoreChannel } from '../../platform/coreCommands';
import { nearestSegment, pointInPolygon, type Point } from '../../model/geometry';
import { DEFAULT_PAGE_ID, holeIndicesOf, measureMarkup, type Markup } from '../../model/markup';
import type { AppState } from '../../store/storeTypes';
import { isHidden } from './hitTest';

/** Line tolerance in screen pixels; the candidate query looks twice as far. */
export const MENU_TOLERANCE_PX = 5;

const POINT_TYPES = new Set(['area', 'linear', 'segment', 'highlight']);
const CLOSED_TYPES = new Set(['area', 'highlight']);

export interface AddPointTarget {
  pathIndex: number;
  /** The new point goes after this index. */
  index: number;
  point: Point;
}

export interface MenuTarget {
  markup: Markup;
  addPoint: AddPointTarget | null;
}

function edgeTarget(markups: readonly Markup[], at: Point, tolerance: number, admitted: (m: Markup) => boolean): MenuTarget | null {
  for (const markup of markups) {
    if (markup.type === 'legend' || isHidden(markup) || !POINT_TYPES.has(markup.type) || !admitted(markup)) continue;
    for (let pathIndex = 0; pathIndex < markup.paths.length; pathIndex++) {
      const near = nearestSegment(at, markup.paths[pathIndex], tolerance, CLOSED_TYPES.has(markup.type));
      if (near) return { markup, addPoint: { pathIndex, index: near.index, point: near.point } };
    }
  }
  return null;
}

function areaContaining(markups: readonly Markup[], at: Point): Markup | null {
  return (
    markups.find((m) => {
      if (m.type !== 'area' || isHidden(m)) return false;
      const holes = new Set(holeIndicesOf(m.properties));
      return m.paths.some((path, i) => !holes.has(i) && path.length >= 3 && pointInPolygon(at, path));
    }) ?? null
  );
}

/** What a right-click at `at` offers, or null for no menu; empty candidates admit every markup. */
export function menuTarget(markups: readonly Markup[], at: Point, zoom: number, candidates: ReadonlySet<string>): MenuTarget | null {
  const admitted = (m: Markup) => candidates.size === 0 || candidates.has(m.id);
  const edge = edgeTarget(markups, at, MENU_TOLERANCE_PX / zoom, admitted);
  if (edge) return edge;
  const area = areaContaining(markups, at);
  return area ? { markup: area, addPoint: null } : null;
}

export function withAddedPoint(markup: Markup, target: AddPointTarget): Markup {
  const paths = markup.paths.map((path, i) => (i === target.pathIndex ? [...path.slice(0, target.index + 1), target.point, ...path.slice(target.index + 1)] : path));
  return { ...markup, paths, properties: measureMarkup(paths, markup.type, markup.properties) };
}

export interface MenuItem {
  label: 'Add Point' | 'Cut Out Area';
  icon: string;
  run(): void;
}

export function menuItems(target: MenuTarget, store: StoreApi<AppState>): MenuItem[] {
  const items: MenuItem[] = [];
  const addPoint = target.addPoint;
  if (addPoint) {
    items.push({
      label: 'Add Point',
      icon: '+',
      run: () => {
        const next = withAddedPoint(target.markup, addPoint);
        store.getState().updateMarkup(target.markup.id, { paths: next.paths, properties: next.properties });
      },
    });
  }
  if (target.markup.type === 'area') {
    items.push({ label: 'Cut Out Area', icon: '✂', run: () => store.getState().startCutout(target.markup.id) });
  }
  return items;
}

export interface OpenMenu {
  /** Where the menu shows, in client pixels. */
  x: number;
  y: number;
  items: MenuItem[];
}

/** The open menu of one canvas; the view renders it and closes it. */
export class CanvasMenu {
  private menu: OpenMenu | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly store: StoreApi<AppState>,
    private readonly core: Pick<CoreChannel, 'getMarkupCandidates'> = coreChannel,
  ) {}

  get current(): OpenMenu | null {
    return this.menu;
  }

  /** A right-click at `at` (world units); the menu opens once the core's index has answered. */
  async open(at: Point, zoom: number, client: { x: number; y: number }): Promise<void> {
    const candidates = await this.candidatesNear(at, (2 * MENU_TOLERANCE_PX) / zoom);
    const target = menuTarget(this.pageMarkups(), at, zoom, candidates);
    this.show(target ? { ...client, items: menuItems(target, this.store) } : null);
  }

  /** Kept as one function, so a view can hand it on as its close handler. */
  readonly close = (): void => this.show(null);

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private show(menu: OpenMenu | null): void {
    if (menu === this.menu) return;
    this.menu = menu;
    for (const listener of this.listeners) listener();
  }

  private async candidatesNear(at: Point, radius: number): Promise<Set<string>> {
    const pageId = this.store.getState().currentPageId ?? DEFAULT_PAGE_ID;
    try {
      const ids = await this.core.getMarkupCandidates({ pageId, x: at.x, y: at.y, radius });
      return new Set(Array.isArray(ids) ? ids : []);
    } catch (error) {
      console.warn('[ContextMenu] R-Tree candidate query failed, falling back to full scan:', error);
      return new Set();
    }
  }

  private pageMarkups(): readonly Markup[] {
    const state = this.store.getState();
    const list = state.currentProject?.markups?.[state.currentPageId ?? DEFAULT_PAGE_ID];
    return Array.isArray(list) ? list : [];
  }
}
