// The comparison's layer on the page canvas: the current page in blue under
// the target page in red, placed by the alignment, with the alignment's
// point markers. Only the newest load is ever shown.
import { Container, Graphics, Matrix, Sprite, type Texture } from 'pixi.js';
import type { StoreApi } from 'zustand';
import { parsePageId } from '../../../project/projectTypes';
import { applyTransform, type CompareState } from '../../../store/compare';
import type { AppState } from '../../../store/storeTypes';
import { ABORTED, isAbort, loadComparePage, type ComparePageDeps, type TintedPage } from './compareLoader';
import { BASE_TINT, TARGET_TINT, type Rgb } from './compareTint';

export interface CompareOverlayDeps extends ComparePageDeps<Texture> {
  store: StoreApi<AppState>;
  view(): Container | null;
  pageLayer(): Container | null;
  viewScale(): number;
  requestFrame(): void;
  onLoading(loading: boolean): void;
  notifyError(title: string): void;
}

const LAYER_ORDER = 2;
const ORDER = { backdrop: 0, base: 1, target: 2, markers: 10 } as const;

/** The document id and page index of a compared page id, in the loader's terms. */
function comparedPage(pageId: string | null): { pdfId: string; index: number } | null {
  const page = parsePageId(pageId);
  return page && { pdfId: page.docId, index: page.pageIndex };
}

const rgb = ([r, g, b]: Rgb) => (r << 16) | (g << 8) | b;

interface ShownPage {
  container: Container;
  textures: Texture[];
}

export class CompareOverlay {
  private layer: Container | null = null;
  private sequence = 0;
  private abort: AbortController | null = null;
  private loading = false;
  private base: ShownPage | null = null;
  private target: ShownPage | null = null;
  private markers: Graphics | null = null;

  constructor(private readonly deps: CompareOverlayDeps) {}

  get isCompareLoading(): boolean {
    return this.loading;
  }

  /** The layer's content, for whoever checks what is shown. */
  get shown(): { layer: Container | null; base: Container | null; target: Container | null } {
    return { layer: this.layer, base: this.base?.container ?? null, target: this.target?.container ?? null };
  }

  onStore(state: AppState, prev: AppState): void {
    const c = state.compare;
    const p = prev.compare;
    if (
      c.active !== p.active ||
      c.targetPageId !== p.targetPageId ||
      state.currentPageId !== prev.currentPageId ||
      state.currentProject?.id !== prev.currentProject?.id
    ) {
      this.showComparison();
    }
    if (
      c !== p &&
      (c.active !== p.active ||
        c.opacity !== p.opacity ||
        c.pointPairs !== p.pointPairs ||
        c.showBase !== p.showBase ||
        c.showOverlay !== p.showOverlay ||
        c.targetPageId !== p.targetPageId ||
        c.transform !== p.transform)
    ) {
      this.updateDisplay();
    }
  }

  /** Starts the load of both pages, or shows the normal page when there is nothing to compare. */
  showComparison(): void {
    const pageLayer = this.deps.pageLayer();
    const view = this.deps.view();
    if (!pageLayer || !view) return;
    this.stopLoad();
    const layer = this.ensureLayer(view);
    const state = this.deps.store.getState();
    const { compare, currentPageId, currentProject } = state;
    const basePage = comparedPage(currentPageId);
    const targetPage = comparedPage(compare.targetPageId);
    if (!compare.active || !currentProject || !basePage || !targetPage || compare.targetPageId === currentPageId) {
      pageLayer.visible = true;
      layer.visible = false;
      this.destroyContent();
      this.deps.requestFrame();
      return;
    }
    const sequence = this.sequence;
    const abort = new AbortController();
    this.abort = abort;
    pageLayer.visible = false;
    layer.visible = true;
    this.setLoading(true);
    this.deps.requestFrame();
    const load = (page: { pdfId: string; index: number }, tint: Rgb) => loadComparePage(this.deps, { ...page, tint, signal: abort.signal });
    void this.place(sequence, abort.signal, load(basePage, BASE_TINT), load(targetPage, TARGET_TINT));
  }

  private async place(sequence: number, signal: AbortSignal, base: Promise<TintedPage<Texture>>, target: Promise<TintedPage<Texture>>): Promise<void> {
    const [b, t] = await Promise.allSettled([base, target]);
    const loaded = [b, t].flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
    const failure = [b, t].find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failure || sequence !== this.sequence || !this.layer || this.layer.destroyed) {
      for (const page of loaded) for (const part of page.parts) this.deps.destroyTexture(part.texture);
      if (failure) this.reportFailure(sequence, signal, failure.reason);
      return;
    }
    const [basePage, targetPage] = loaded;
    this.destroyContent();
    const backdrop = new Graphics()
      .rect(0, 0, Math.max(basePage.width, targetPage.width), Math.max(basePage.height, targetPage.height))
      .fill({ color: 0xffffff })
      .stroke({ width: 1, color: rgb([212, 212, 216]), alpha: 0.7 });
    backdrop.zIndex = ORDER.backdrop;
    this.base = this.shownPage(basePage, ORDER.base);
    this.target = this.shownPage(targetPage, ORDER.target);
    this.markers = new Graphics();
    this.markers.zIndex = ORDER.markers;
    this.layer.addChild(backdrop, this.base.container, this.target.container, this.markers);
    this.setLoading(false);
    this.updateDisplay();
  }

  private reportFailure(sequence: number, signal: AbortSignal, error: unknown): void {
    if (isAbort(error, signal) || sequence !== this.sequence) return;
    console.error('[useCompareOverlay] Failed to load compare overlay', error);
    this.deps.notifyError('Failed to load compare overlay');
    this.setLoading(false);
  }

  private shownPage(page: TintedPage<Texture>, order: number): ShownPage {
    const container = new Container();
    container.zIndex = order;
    for (const part of page.parts) {
      const sprite = new Sprite(part.texture);
      sprite.position.set(part.x, part.y);
      container.addChild(sprite);
    }
    return { container, textures: page.parts.map((p) => p.texture) };
  }

  /** Shows the layers, the overlay's placement and the point markers as the state says. */
  updateDisplay(): void {
    const layer = this.layer;
    if (!layer || layer.destroyed) return;
    const compare = this.deps.store.getState().compare;
    layer.visible = compare.active && !!compare.targetPageId;
    if (!compare.active) return;
    if (this.base) this.base.container.visible = compare.showBase;
    if (this.target) {
      const { a, b, c, d, tx, ty } = compare.transform;
      this.target.container.visible = compare.showOverlay;
      this.target.container.alpha = compare.opacity;
      this.target.container.setFromMatrix(new Matrix(a, b, c, d, tx, ty));
    }
    if (this.markers) drawMarkers(this.markers, compare, this.deps.viewScale());
    this.deps.requestFrame();
  }

  /** The canvas goes away: the normal page comes back and the layer goes with its content. */
  detach(): void {
    this.stopLoad();
    const pageLayer = this.deps.pageLayer();
    if (pageLayer && !pageLayer.destroyed) pageLayer.visible = true;
    this.destroyContent();
    this.layer?.destroy({ children: true });
    this.layer = null;
  }

  private stopLoad(): void {
    this.abort?.abort(new Error(ABORTED));
    this.abort = null;
    this.sequence++;
    this.setLoading(false);
  }

  private setLoading(loading: boolean): void {
    if (loading === this.loading) return;
    this.loading = loading;
    this.deps.onLoading(loading);
  }

  private ensureLayer(view: Container): Container {
    if (this.layer && !this.layer.destroyed && this.layer.parent === view) return this.layer;
    const layer = new Container({ sortableChildren: true });
    layer.zIndex = LAYER_ORDER;
    layer.visible = false;
    view.addChild(layer);
    this.layer = layer;
    return layer;
  }

  private destroyContent(): void {
    for (const child of this.layer?.removeChildren() ?? []) child.destroy({ children: true });
    for (const page of [this.base, this.target]) for (const texture of page?.textures ?? []) this.deps.destroyTexture(texture);
    this.base = this.target = this.markers = null;
  }
}

/** Discs with crosses at the chosen points, the overlay's ones where the transform puts them. */
function drawMarkers(g: Graphics, compare: CompareState, scale: number): void {
  g.clear();
  const r = Math.max(3, 5 / scale);
  const w = Math.max(1, 1.5 / scale);
  const mark = ({ x, y }: { x: number; y: number }, tint: Rgb) => {
    const color = rgb(tint);
    g.circle(x, y, r).fill({ color, alpha: 0.92 }).stroke({ width: w, color: 0xffffff, alpha: 0.95 });
    g.moveTo(x - 1.7 * r, y)
      .lineTo(x + 1.7 * r, y)
      .moveTo(x, y - 1.7 * r)
      .lineTo(x, y + 1.7 * r)
      .stroke({ width: w, color, alpha: 0.95 });
  };
  for (const pair of compare.pointPairs) {
    if (pair?.base) mark(pair.base, BASE_TINT);
    if (pair?.overlay) mark(applyTransform(compare.transform, pair.overlay), TARGET_TINT);
  }
}
