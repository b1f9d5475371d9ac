// Which pages belong to a document whose PDF could not be opened: the page
// list and the canvas show them as "Missing PDF" with the document's name.
import { parsePageId, type ProjectPdf } from '../project/projectTypes';
import type { AppState } from './storeTypes';

type MissingState = Pick<AppState, 'missingPdfs' | 'currentProject'>;

export function isPageOfMissingPdf(state: MissingState, pageId: string | null): boolean {
  const page = parsePageId(pageId);
  return page !== null && state.missingPdfs[page.docId] !== undefined;
}

/** The document of a missing page, or null when the page's PDF is open. */
export function missingPdfOf(state: MissingState, pageId: string | null): ProjectPdf | null {
  if (!isPageOfMissingPdf(state, pageId)) return null;
  const docId = parsePageId(pageId)!.docId;
  return state.currentProject?.pdfs.find((pdf) => pdf.id === docId) ?? null;
}
