// The label layer as render groups of a few hundred labels each, so that a
// picture drawn in slices takes them a group per call rather than all the
// labels of a page of 100,000 markups in one. pixi makes anything rendered
// on its own a render group for good, hence groups of their own, as for the
// markups. A group holds labels of one zIndex and takes it, so the layer's
// sort keeps the order of one sorted layer: by zIndex, then in the order the
// labels came; one back from the live layer goes last, as it did on one layer.
import { Container } from 'pixi.js';

/** Labels per group. */
export const LABEL_GROUP_SIZE = 250;

export class LabelGroups {
  /** The group each zIndex's next label joins. */
  private readonly lastOf = new Map<number, Container>();

  constructor(
    readonly layer: Container,
    private readonly size = LABEL_GROUP_SIZE,
  ) {}

  /** Moves the labels put straight on the layer since the last call into groups, each into the last of its zIndex. */
  gather(): void {
    // the layer's sort may have put them between groups
    for (const label of this.layer.children.filter((c) => !this.isGroup(c))) {
      let group = this.lastOf.get(label.zIndex);
      if (!group || group.destroyed || group.children.length >= this.size) group = this.addGroup(label.zIndex);
      group.addChild(label);
    }
  }

  /** Drops the groups whose labels have all gone. */
  dropEmpty(): void {
    for (const child of [...this.layer.children]) if (this.isGroup(child) && child.children.length === 0) child.destroy();
  }

  private isGroup(child: Container): boolean {
    return child.label === 'label-group';
  }

  private addGroup(zIndex: number): Container {
    const group = new Container({ isRenderGroup: true, sortableChildren: true });
    group.label = 'label-group';
    group.eventMode = 'none';
    group.zIndex = zIndex;
    this.layer.addChild(group);
    this.lastOf.set(zIndex, group);
    return group;
  }
}
