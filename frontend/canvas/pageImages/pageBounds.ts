// Page bounds, asked of the core once per page: the image at fit and the
// sharp tiles both need them as a page opens, and each ask crosses to the
// core's main thread while the page is being drawn.
import type { CoreChannel } from '../../platform/coreCommands';
import type { PageBounds } from '../../platform/pageAddresses';
import { pageIdOf } from '../../project/projectTypes';

type BoundsCore = Pick<CoreChannel, 'getPageDimensions'>;

export class PageBoundsMemo implements BoundsCore {
  private readonly known = new Map<string, Promise<PageBounds>>();

  constructor(private readonly core: BoundsCore) {}

  /** The page's bounds; a failed ask is forgotten, so the next one asks again. */
  getPageDimensions(args: { id: string; pageIdx: number }): Promise<PageBounds> {
    const key = pageIdOf(args.id, args.pageIdx);
    const known = this.known.get(key);
    if (known) return known;
    const asked = this.core.getPageDimensions(args);
    this.known.set(key, asked);
    asked.catch(() => {
      if (this.known.get(key) === asked) this.known.delete(key);
    });
    return asked;
  }

  /** The document's file changed: its pages may have other bounds now. */
  forgetDocument(pdfId: string): void {
    for (const key of [...this.known.keys()]) if (key.startsWith(pdfId + ':')) this.known.delete(key);
  }
}
