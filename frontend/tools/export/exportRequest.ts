// One press of "Export": ask for the output file, work out the pages and the
// markup copies, and hand them to the core.
import type { CoreChannel } from '../../platform/coreCommands';
import type { AppState } from '../../store/storeTypes';
import { buildExportMarkups, type ExportOptions } from './exportMarkups';
import { exportPageIndices, type PageChoice } from './pageRange';

export interface ExportChoices extends ExportOptions {
  pages: PageChoice;
  range: string;
}

export interface ExportDeps {
  state(): AppState;
  saveDialog(options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  core: Pick<CoreChannel, 'exportPdf'>;
}

/** The proposed file name: the project's name with "/" and NUL taken out. */
export function suggestedExportName(projectName: string): string {
  return `${projectName.replace(/[/\0]/g, '')}_Export.pdf`;
}

function sourceOf(state: AppState) {
  const pageId = state.currentPageId;
  if (!pageId) throw new Error('No active page found');
  const colon = pageId.indexOf(':');
  const docId = colon < 0 ? pageId : pageId.slice(0, colon);
  const pageIndex = colon < 0 ? 0 : Number.parseInt(pageId.slice(colon + 1), 10) || 0;
  const pdf = state.currentProject?.pdfs.find((p) => p.id === docId);
  if (!pdf) throw new Error('Source PDF not found in project');
  if (!pdf.path && pdf.url.startsWith('blob:'))
    throw new Error('Cannot export from memory-only PDF. Please save the project first or ensure the original file is accessible.');
  return { pdf, pageIndex, sourcePath: pdf.path || pdf.url };
}

/** Answers false when the user cancelled the save dialog; throws with the reason on failure. */
export async function exportMarkedUpPdf(deps: ExportDeps, choices: ExportChoices): Promise<boolean> {
  const start = deps.state();
  if (!start.currentProject) return false;
  const outputPath = await deps.saveDialog({
    defaultPath: suggestedExportName(start.currentProject.name),
    filters: [{ name: 'PDF', extensions: ['pdf'] }],
  });
  if (!outputPath) return false;
  const state = deps.state();
  const { pdf, pageIndex, sourcePath } = sourceOf(state);
  if (outputPath === sourcePath) throw new Error('The output file is the source PDF; choose another name.');
  const pageIndices = exportPageIndices(choices.pages, choices.range, pageIndex, pdf.pageCount);
  if (pageIndices.length === 0) throw new Error(`No pages to export: the range names none of the ${pdf.pageCount} pages.`);
  const markups = buildExportMarkups(state.currentProject?.markups ?? {}, pdf.id, choices, {
    pixelsPerFoot: (key) => state.getPageScale(key).pixelsPerFoot,
    measurementSystem: state.preferences.measurementSystem ?? 'imperial',
  });
  await deps.core.exportPdf({
    sourcePath,
    outputPath,
    pageIndices,
    markups,
    legend: null,
    includeAreaLabels: choices.includeAreaLabels,
  });
  return true;
}
