// The markups of the current page on the canvas: one graphics object per
// markup and a text per label, kept in step with the store by a redraw pass
// that draws only what the dirty set names (everything after a change of
// scale, a slice per task; nothing on a pure pan). The layers are shown as
// one picture of the area around the screen, except the selected markups,
// which are drawn live over it so that a drag need not retake it.
// Every use of the markup and label layers goes through this module.
import { Container, type Application, type Graphics, type Renderer, type Text } from 'pixi.js';
import type { Point } from '../../project/markupTypes';
import type { Markup } from '../../model/markup';
import type { MarkupDirtyTracker } from '../../store/markupIndexSync';
import type { AppState } from '../../store/storeTypes';
import { pathOfLabel, type Hit } from '../../tools/select/hitTest';
import { visibleWorld, type Size, type ViewState } from '../../model/viewMath';
import { dropLabelsExcept, markupZIndex, updateMarkupGraphics, type DrawContext } from './markupGraphics';
import { MarkupGroups, groupBuilder, runGroupedSlice } from './markupGroups';
import { LabelGroups } from './labelGroups';
import { MarkupHitIndex, pruneHitsByIndex } from './markupHitIndex';
import { MarkupSnapshot } from './markupSnapshot';
import { dashPatternOf } from '../../model/markupStyle';
import { SLICE_MS, SlicedRedraw, TILE_WAIT_SLICE_MS, visibleFirst } from './slicedRedraw';
import { SNAPSHOT_MARGIN, boxContains, expandBox } from './snapshotPlan';
import { TaskSlot } from './taskSlot';
import { firstPassSteps, type FirstOrder } from './firstPass';
import { advance, type Steps } from './steppedWork';
import type { Box } from '../../project/rect';

type Store = { getState(): AppState };

export interface MarkupSceneDeps {
  store: Store;
  dirty: MarkupDirtyTracker;
  view(): ViewState;
  screen(): Size;
  devicePixelRatio(): number;
  dark(): boolean;
  /** True until a wheel zoom has rested; markups keep the scale they were drawn at meanwhile. */
  zoomRestPending(): boolean;
  requestFrame(): void;
  /** Told how long each redraw slice took, in ms. */
  onSlice(ms: number): void;
  /** Whether page tiles have been asked for and not all come. */
  tilesWaiting(): boolean;
}

/** What the last redraw pass drew: the page, the scale, the selection. */
export interface RedrawMemory {
  pageId: string | null;
  scale: number;
  selectionRev: number;
  selected: string[];
  markups: readonly Markup[] | null;
}

/** A page of more markups is drawn in slices from its first pass on. */
const DRAWN_AT_ONCE_MAX = 2000;

const forgotten = (): RedrawMemory => ({ pageId: null, scale: NaN, selectionRev: -1, selected: [], markups: null });

function pageMarkups(state: AppState, pageId: string): Markup[] {
  const list = state.currentProject?.markups?.[pageId];
  return Array.isArray(list) ? list : [];
}

export class MarkupScene {
  markupLayer: Container | null = null;
  labelLayer: Container | null = null;
  /** The selected markups with their labels, drawn live over the picture of the others. */
  liveLayer: Container | null = null;
  snapshot: MarkupSnapshot | null = null;
  hitIndex: MarkupHitIndex | null = null;
  /** The markup layer's render groups, a few hundred markups each. */
  groups: MarkupGroups | null = null;
  private labelGroups: LabelGroups | null = null;
  readonly graphics = new Map<string, Graphics>();
  readonly labels = new Map<string, Text>();
  readonly labelKeys = new Map<string, Set<string>>();
  /** Markups drawn since the scene was built; a pure pan adds none. */
  markupsRedrawn = 0;
  last: RedrawMemory = forgotten();
  /** The markups still to be drawn for the scale a zoom rested at, a slice per task. */
  sliced: SlicedRedraw | null = null;
  /** The sliced redraw only follows the dashes to a new area, at the same scale. */
  private slicedDashesOnly = false;
  /** The first pass over a page of many markups, a step per task; nothing of the page is drawn until it ends. */
  private firstPass: Steps<FirstOrder> | null = null;
  private renderer: Renderer | null = null;
  private buildGroup: (group: Container) => void = () => {};
  /** Slices run as tasks of their own, not per frame, so a slow frame rate does not slow the redraw. */
  private readonly sliceTask = new TaskSlot(() => this.runSlice());
  private cullFrame = 0;
  private cullQueued = false;
  /** The world area dashes were built for; a view outside it rebuilds the dashed markups. */
  private dashArea: Box | null = null;
  /** Markups a drag preview stands in for; their own graphics are hidden meanwhile. */
  private previewed: string[] = [];
  private byId: { list: readonly Markup[]; map: Map<string, Markup> } | null = null;

  constructor(private readonly deps: MarkupSceneDeps) {}

  /** Builds the layers inside the view container; the first pass draws every markup of the page. */
  attach(app: Application, view: Container): void {
    const layer = (zIndex: number, extra: Partial<{ isRenderGroup: boolean }> = {}) => {
      const c = new Container({ sortableChildren: true, ...extra });
      c.zIndex = zIndex;
      view.addChild(c);
      return c;
    };
    this.markupLayer = layer(10, { isRenderGroup: true });
    this.labelLayer = layer(20, { isRenderGroup: true });
    // labels take no pointer events; the hit test need not visit thousands of them
    this.labelLayer.eventMode = 'none';
    this.liveLayer = layer(16);
    this.renderer = app.renderer;
    this.snapshot = new MarkupSnapshot({
      renderer: app.renderer,
      layers: [this.markupLayer, this.labelLayer],
      view: this.deps.view,
      screen: this.deps.screen,
      devicePixelRatio: this.deps.devicePixelRatio,
      zoomSettling: () => this.deps.zoomRestPending() || this.firstPass !== null || (this.sliced !== null && !this.sliced.viewDone),
      requestFrame: this.deps.requestFrame,
    });
    // in place of the markup and label layers, which it shows
    this.snapshot.sprite.zIndex = 15;
    view.addChild(this.snapshot.sprite);
    const groups = new MarkupGroups(this.markupLayer);
    this.groups = groups;
    this.labelGroups = new LabelGroups(this.labelLayer);
    this.buildGroup = groupBuilder(app.renderer);
    this.hitIndex = new MarkupHitIndex(this.markupLayer, () => groups.drawOrder());
    pruneHitsByIndex(app.renderer.events.rootBoundary, this.hitIndex);
    this.last = forgotten();
  }

  /** Lets go of the layers; the renderer destroys them with its stage. */
  detach(): void {
    cancelAnimationFrame(this.cullFrame);
    this.cullFrame = 0;
    this.sliceTask.cancel();
    this.sliced = null;
    this.firstPass = null;
    this.dashArea = null;
    this.byId = null;
    this.snapshot?.destroy();
    this.snapshot = null;
    this.hitIndex = null;
    this.groups = null;
    this.labelGroups = null;
    this.buildGroup = () => {};
    this.renderer = null;
    this.graphics.clear();
    this.labels.clear();
    this.labelKeys.clear();
    this.markupLayer = this.labelLayer = this.liveLayer = null;
  }

  onStore(state: AppState, prev: AppState): void {
    if (state.preferences.measurementSystem !== prev.preferences.measurementSystem) this.markPageDirty();
    if (
      state.currentProject?.markups !== prev.currentProject?.markups ||
      state.currentProject?.pageMetadata !== prev.currentProject?.pageMetadata ||
      state.selectedMarkupIds !== prev.selectedMarkupIds ||
      state.selectedPointIndices !== prev.selectedPointIndices ||
      state.selectedShapeIndices !== prev.selectedShapeIndices ||
      state.preferences.measurementSystem !== prev.preferences.measurementSystem
    ) {
      this.cullAfterAction();
    }
  }

  /** Default label and outline colours follow the theme. */
  onTheme(): void {
    this.markPageDirty();
    this.cullVisibleMarkups();
  }

  /** Whether markups are still being drawn for the scale the last zoom rested at. */
  get redrawPending(): boolean {
    return this.sliced !== null || this.firstPass !== null;
  }

  /** Shows an object over the markups, inside their picture (the search hits). */
  showAbove(object: Container): void {
    this.markupLayer?.addChild(object);
    this.markupsChanged();
  }

  /** The picture and the hit index no longer match the markup layer. */
  markupsChanged(): void {
    this.snapshot?.invalidate();
    this.hitIndex?.invalidate();
    this.deps.requestFrame();
  }

  private markPageDirty(): void {
    const state = this.deps.store.getState();
    this.deps.dirty.markAllDirty(pageMarkups(state, state.currentPageId ?? 'default').map((m) => m.id));
  }

  /** Store actions mark what changed after they set the state: the pass waits for the action to end. */
  private cullAfterAction(): void {
    if (this.cullQueued) return;
    this.cullQueued = true;
    queueMicrotask(() => {
      this.cullQueued = false;
      this.cullVisibleMarkups();
    });
  }

  scheduleCullVisibleMarkups = (): void => {
    if (this.cullFrame) return;
    this.cullFrame = requestAnimationFrame(() => {
      this.cullFrame = 0;
      this.cullVisibleMarkups();
    });
  };

  /** The scale markups are drawn for: the view's, except while a wheel zoom has not rested. */
  private drawScale(): number {
    return this.deps.zoomRestPending() && Number.isFinite(this.last.scale) ? this.last.scale : this.deps.view().scale;
  }

  drawContext(): DrawContext | null {
    const groups = this.groups;
    if (!groups || !this.labelLayer) return null;
    const state = this.deps.store.getState();
    const pageId = state.currentPageId ?? 'default';
    return {
      placeGraphics: (markup, g) => groups.place(markup.id, markupZIndex(markup), g),
      labelLayer: this.labelLayer,
      graphics: this.graphics,
      labels: this.labels,
      labelKeys: this.labelKeys,
      viewScale: this.drawScale(),
      pixelsPerFoot: state.getPageScale(pageId).pixelsPerFoot,
      system: state.preferences.measurementSystem,
      dark: this.deps.dark(),
      visible: this.dashArea ?? visibleWorld(this.deps.view(), this.deps.screen()),
    };
  }

  cullVisibleMarkups = (): void => {
    const state = this.deps.store.getState();
    if (!this.renderer || !this.groups || !state.currentProject) return;
    const dirty = this.deps.dirty;
    const pageId = state.currentPageId ?? 'default';
    const markups = pageMarkups(state, pageId);
    const scale = this.drawScale();
    // a new page is drawn at once; a new scale of the same page a slice per task
    const rescaled = scale !== this.last.scale && pageId === this.last.pageId;
    if (state.selectionRev !== this.last.selectionRev) {
      dirty.markAllDirty(this.last.selected);
      dirty.markAllDirty(state.selectedMarkupIds);
    }
    // a page of many markups is drawn a slice per task too, those on screen first
    const slicedPage = pageId !== this.last.pageId && markups.length > DRAWN_AT_ONCE_MAX;
    if (pageId !== this.last.pageId) this.firstPass = null;
    if (pageId !== this.last.pageId && !slicedPage) dirty.markAllDirty(markups.map((m) => m.id));
    // the page's list is replaced on every change, so the same list keeps its groups
    const listChanged = markups !== this.last.markups || pageId !== this.last.pageId;
    // a first pass under way starts again on a changed list, and draws every markup once it ends
    const firstPass = slicedPage || (this.firstPass !== null && listChanged);
    if (!firstPass && !this.firstPass) {
      // A legend lists the page's quantities: any change on the page redraws it.
      const legend = markups.find((m) => m.type === 'legend');
      if (legend && markups.some((m) => dirty.isDirty(m.id))) dirty.markDirty(legend.id);
    }
    this.followDashArea(markups, scale !== this.last.scale);
    if (firstPass) this.startFirstPass(markups);
    else if (listChanged) this.groups.arrange(markups, (id) => this.graphics.get(id));
    // a new scale while the first pass runs is the one its redraw takes when it ends
    if (rescaled && !this.firstPass) this.startSlicedRedraw(markups, scale, pageId);
    const waiting = this.sliced;
    const ctx = this.drawContext();
    const selected = new Set(state.selectedMarkupIds);
    let changed = 0;
    let redrawn = 0;
    for (const m of this.firstPass ? [] : markups) {
      if (waiting && !dirty.isDirty(m.id) && waiting.waits(m.id)) continue;
      const stale = dirty.isDirty(m.id) || !this.graphics.has(m.id) || (scale !== this.last.scale && !rescaled);
      if (!stale) continue;
      updateMarkupGraphics(ctx, m, selected.has(m.id), state.selectedPointIndices[m.id], state.selectedShapeIndices[m.id], markups);
      this.markupsRedrawn++;
      redrawn++;
      // the live layer is drawn every frame: its markups leave the picture as it is
      if (!selected.has(m.id) || !this.isLive(m.id)) changed++;
    }
    changed += this.placeSelected([...this.last.selected, ...state.selectedMarkupIds], selected);
    dirty.clearDirty();
    if (listChanged) changed += this.dropObjectsOffPage(markups);
    this.labelGroups?.gather();
    this.last = { pageId, scale, selectionRev: state.selectionRev, selected: [...state.selectedMarkupIds], markups };
    if (changed > 0) this.markupsChanged();
    else if (redrawn > 0) this.deps.requestFrame();
  };

  /** The area whose markups are drawn first: the picture's, and what reaches into it at this scale. */
  private inViewArea(scale: number): Box {
    const picture = expandBox(visibleWorld(this.deps.view(), this.deps.screen()), SNAPSHOT_MARGIN);
    // symbols and labels reach beyond their points
    const reach = 100 / scale;
    return { x: picture.x - reach, y: picture.y - reach, width: picture.width + 2 * reach, height: picture.height + 2 * reach };
  }

  private startSlicedRedraw(markups: readonly Markup[], scale: number, pageId: string, dashesOnly = false): void {
    this.slicedDashesOnly = dashesOnly;
    // markups an earlier slicing has not reached yet stay in the new one
    const earlier = this.sliced;
    const waiting = markups.filter((m) => !this.deps.dirty.isDirty(m.id) && (this.graphics.has(m.id) || earlier?.waits(m.id) || pageId !== this.last.pageId));
    const { order, inView } = visibleFirst(waiting, this.inViewArea(scale));
    this.sliced = new SlicedRedraw(scale, this.groups?.byGroup(order, inView) ?? order, inView);
    this.sliceTask.schedule();
  }

  /** Starts the first pass over the page's list, in place of one under way or a redraw of an earlier page. */
  private startFirstPass(markups: readonly Markup[]): void {
    if (!this.groups) return;
    this.sliced = null;
    this.slicedDashesOnly = false;
    this.firstPass = firstPassSteps(
      markups,
      this.groups,
      (id) => this.graphics.get(id),
      () => this.inViewArea(this.drawScale()),
    );
    this.sliceTask.schedule();
  }

  /** A step of the first pass; once it ends, every markup of the page is drawn a slice per task at the scale now shown. */
  private runFirstPassStep(pass: Steps<FirstOrder>): void {
    const start = performance.now();
    const step = advance(pass, () => performance.now(), SLICE_MS);
    this.deps.onSlice(performance.now() - start);
    if (step.done) {
      this.firstPass = null;
      this.sliced = new SlicedRedraw(this.last.scale, step.value.order, step.value.inView);
    }
    this.sliceTask.schedule();
  }

  private runSlice(): void {
    if (this.firstPass) return this.runFirstPassStep(this.firstPass);
    const job = this.sliced;
    const state = this.deps.store.getState();
    const pageId = state.currentPageId ?? 'default';
    if (!job || !this.renderer) return;
    if (pageId !== this.last.pageId || job.scale !== this.last.scale) {
      this.sliced = null;
      return;
    }
    const markups = pageMarkups(state, pageId);
    const byId = this.markupsById(markups);
    const ctx = this.drawContext();
    const selected = new Set(state.selectedMarkupIds);
    const viewWasDone = job.viewDone;
    const start = performance.now();
    runGroupedSlice(
      job,
      (id) => this.groupHolding(id),
      (id) => {
        const m = byId.get(id);
        if (!m) return;
        updateMarkupGraphics(ctx, m, selected.has(id), state.selectedPointIndices[id], state.selectedShapeIndices[id], markups);
        this.markupsRedrawn++;
        this.buildGeometry(id);
      },
      this.buildGroup,
      () => performance.now(),
      undefined,
      this.deps.tilesWaiting() ? TILE_WAIT_SLICE_MS : SLICE_MS,
    );
    this.labelGroups?.gather();
    this.deps.onSlice(performance.now() - start);
    if (job.done) {
      this.sliced = null;
      this.markupsChanged();
      return;
    }
    // the picture is taken again as soon as what it shows is drawn
    if (!viewWasDone && job.viewDone) this.markupsChanged();
    this.sliceTask.schedule();
  }

  /** The page's markups by id, made once per list: a page of 100,000 is sliced hundreds of times. */
  private markupsById(markups: readonly Markup[]): ReadonlyMap<string, Markup> {
    if (this.byId?.list !== markups) this.byId = { list: markups, map: new Map(markups.map((m) => [m.id, m])) };
    return this.byId.map;
  }

  /**
   * Turns a markup's drawing into triangles now, inside its slice, instead
   * of all at once in the next picture.
   */
  private buildGeometry(id: string): void {
    const g = this.graphics.get(id);
    const system = (this.renderer as { graphicsContext?: { updateGpuContext(context: unknown): unknown } } | null)?.graphicsContext;
    if (g?.visible && system) system.updateGpuContext(g.context);
  }

  /** The group a markup's graphics is drawn in; none while it is drawn live. */
  private groupHolding(id: string): Container | undefined {
    const parent = this.graphics.get(id)?.parent;
    return parent && this.groups?.isGroup(parent) ? parent : undefined;
  }

  private isLive(id: string): boolean {
    const g = this.graphics.get(id);
    return !!g && g.parent === this.liveLayer;
  }

  /** Moves the selected markups and their labels into the live layer and the others back; answers how many moved. */
  private placeSelected(ids: readonly string[], selected: ReadonlySet<string>): number {
    const { liveLayer, labelLayer, groups } = this;
    if (!liveLayer || !labelLayer || !groups) return 0;
    let moved = 0;
    const moveInto = (object: Container, put: (object: Container) => void) => {
      put(object);
      // the picture culled it by its own area; the live layer is drawn whole, and the picture culls afresh
      object.culled = false;
      moved++;
    };
    for (const id of new Set(ids)) {
      const live = selected.has(id);
      const g = this.graphics.get(id);
      if (g && live !== (g.parent === liveLayer)) moveInto(g, live ? (o) => liveLayer.addChild(o) : (o) => groups.place(id, o.zIndex, o));
      // a label made since the last pass starts in the label layer
      for (const key of this.labelKeys.get(id) ?? []) {
        const label = this.labels.get(key);
        // one not live is in one of the label layer's groups, or on the layer until the pass gathers it
        if (label && live !== (label.parent === liveLayer)) moveInto(label, (o) => (live ? liveLayer : labelLayer).addChild(o));
      }
    }
    return moved;
  }

  /** Destroys the graphics and labels of markups no longer on the page; answers how many. */
  private dropObjectsOffPage(markups: readonly Markup[]): number {
    // a page opened first has nothing drawn yet: no set of its ids
    if (this.graphics.size === 0 && this.labels.size === 0) return 0;
    const onPage = new Set(markups.map((m) => m.id));
    let dropped = 0;
    for (const [id, g] of this.graphics) {
      if (onPage.has(id)) continue;
      g.destroy();
      this.graphics.delete(id);
      dropped++;
    }
    dropped += dropLabelsExcept(this, onPage);
    this.labelGroups?.dropEmpty();
    return dropped;
  }

  /**
   * Dashes are built only around the screen (a dotted edge at zoom 20 would
   * need tens of thousands). Once the view leaves that area, the dashed
   * markups are built again around the new view.
   */
  private followDashArea(markups: readonly Markup[], redrawingAll: boolean): void {
    const visible = visibleWorld(this.deps.view(), this.deps.screen());
    if (!redrawingAll && this.dashArea && boxContains(this.dashArea, visible)) return;
    this.dashArea = expandBox(visible, 1);
    // the first pass draws every markup, dashes around the view as it is then
    if (redrawingAll || this.firstPass) return;
    const dashed = markups.filter((m) => dashPatternOf(m.properties?.lineType));
    // a redraw of every markup under way draws the new area's dashes itself
    if (this.sliced && !this.slicedDashesOnly) {
      for (const m of dashed) this.deps.dirty.markDirty(m.id);
      return;
    }
    // the dashes of the new area come a slice at a time, those in view first, so arriving tiles are not held up
    this.startSlicedRedraw(dashed, this.drawScale(), this.last.pageId ?? '', true);
  }

  /**
   * A drag hides its markups once and retakes the picture once; each move then
   * redraws only the preview. Afterwards they are drawn again as they are now.
   */
  hideWhilePreviewed(ids: string[]): void {
    if (ids.length === this.previewed.length && ids.every((id, i) => id === this.previewed[i])) return;
    const restored = this.previewed;
    this.previewed = ids;
    for (const id of ids) {
      const g = this.graphics.get(id);
      if (g) g.visible = false;
      for (const key of this.labelKeys.get(id) ?? []) {
        const label = this.labels.get(key);
        if (label) label.visible = false;
      }
    }
    // markups drawn live are not in the picture: hiding them needs no new one
    if (!ids.every((id) => this.isLive(id))) this.markupsChanged();
    else if (ids.length > 0) this.deps.requestFrame();
    if (restored.length > 0) {
      this.deps.dirty.markAllDirty(restored.filter((id) => !ids.includes(id)));
      this.cullVisibleMarkups();
    }
  }

  /** The first shown label under a world point, with the shell or note path it belongs to. */
  labelAt(at: Point): Hit | null {
    const v = this.deps.view();
    const x = at.x * v.scale + v.x;
    const y = at.y * v.scale + v.y;
    for (const [markupId, keys] of this.labelKeys) {
      for (const key of keys) {
        const label = this.labels.get(key);
        if (!label?.visible || !label.getBounds().rectangle.contains(x, y)) continue;
        const pathIndex = pathOfLabel(markupId, key);
        return pathIndex === undefined ? { markupId } : { markupId, pathIndex };
      }
    }
    return null;
  }
}
