// Reads the framed region's text on every page of a document, one page after
// the other, for batch renaming. A cancelled run reads no further page.
import type { CoreChannel } from '../platform/coreCommands';
import type { Box } from '../project/rect';

export interface ExtractionJob {
  docId: string;
  pageCount: number;
  region: Box;
  cancelled: boolean;
}

export function progressPercent(done: number, pageCount: number): number {
  return pageCount > 0 ? Math.round((done / pageCount) * 100) : 100;
}

export async function extractRegionNames(
  core: Pick<CoreChannel, 'extractRegionText'>,
  job: ExtractionJob,
  onProgress: (results: ReadonlyMap<number, string>, percent: number) => void,
): Promise<Map<number, string>> {
  const { docId, pageCount, region } = job;
  const results = new Map<number, string>();
  console.log('[BatchRename] Extraction started:', { docId, region, pageCount });
  for (let pageIdx = 0; pageIdx < pageCount; pageIdx++) {
    if (job.cancelled) return results;
    const args = { id: docId, pageIdx, x: region.x, y: region.y, width: region.width, height: region.height, zoom: 3 };
    console.log('[BatchRename] extract_region_text', args);
    try {
      const text = await core.extractRegionText(args);
      console.log(`[BatchRename] Page ${pageIdx} answered:`, text);
      const name = typeof text === 'string' ? text.trim() : '';
      if (name !== '') results.set(pageIdx, name);
    } catch (error) {
      console.error(`[BatchRename] Failed to extract text for page ${pageIdx}`, error);
    }
    if (job.cancelled) return results;
    onProgress(new Map(results), progressPercent(pageIdx + 1, pageCount));
  }
  console.log('[BatchRename] Extraction complete. Total results:', results.size);
  return results;
}

/** The names to apply: results whose trimmed text is not empty, trimmed. */
export function readyNames(results: ReadonlyMap<number, string>): Map<number, string> {
  const ready = new Map<number, string>();
  for (const [index, name] of results) if (name.trim() !== '') ready.set(index, name.trim());
  return ready;
}
