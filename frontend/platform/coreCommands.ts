// Every core command as one typed function: the keys and kinds it sends, as
// the core's command table reads them, and the answer it resolves with.
// coreCommands.test.ts keeps this list in step with the table.
import { invoke } from './ipc';
import type { PageBounds } from './pageAddresses';

/** How the core reads an argument: text, whole numbers (signed 32-bit or unsigned), any number, or a record of its own reader. */
export type ArgKind = 'text' | 'integer' | 'unsigned' | 'number' | 'boolean' | 'list' | 'record' | 'optional record';

type KindOf<T> = [T] extends [string]
  ? 'text'
  : [T] extends [number]
    ? 'integer' | 'unsigned' | 'number'
    : [T] extends [boolean]
      ? 'boolean'
      : [T] extends [readonly unknown[]]
        ? 'list'
        : null extends T
          ? 'optional record'
          : 'record';

type Kinds<A> = { readonly [K in keyof A]-?: KindOf<A[K]> };

export interface CommandSpec<A, R> {
  readonly name: string;
  /** The argument keys in the core's reading order. */
  readonly kinds: Kinds<A>;
  /** Types only: what the call takes and answers. */
  readonly _call?: (args: A) => R;
}

type NoArgs = Record<never, never>;

function command<A extends object, R>(name: string, kinds: Kinds<A>): CommandSpec<A, R> {
  return { name, kinds };
}

// --- the records commands exchange with the core ---------------------------

export type XY = { x: number; y: number };

/** A page's bounds in PDF points: x0, y0, x1, y1. */

/** A markup as the core's markup store keeps it: all five keys, always present. */
export interface MarkupRecord {
  id: string;
  type: string;
  paths: XY[][];
  properties: unknown;
  pageId: string;
}

/** A markup as the marked-up export stamps it. */
export interface ExportMarkupRecord {
  id: string;
  type: string;
  paths: XY[][];
  properties: Record<string, unknown>;
}

/** One hit box of a text search, corners in world units. */
export interface HitQuad {
  ul: [number, number];
  ur: [number, number];
  lr: [number, number];
  ll: [number, number];
}

/** One bookmark of the flattened outline. */
export interface OutlineEntry {
  title: string;
  page_idx: number | null;
}

export interface IngestedPage {
  page_index: number;
  text: string;
  ocr_confidence?: number;
  ocr_line_confidences?: number[];
}

export interface IngestionAnswer {
  pages?: IngestedPage[];
}

export interface IndexMatch {
  snippet: string;
  page_index: number;
  char_offset: number;
}

export interface IndexSearchAnswer {
  doc_id: string;
  matches: IndexMatch[];
}

export interface CountCandidate {
  center: XY;
  bbox: { x: number; y: number; width: number; height: number };
  score: number;
}

export interface LogoInfo {
  path: string;
  fileName: string;
  mimeType: string;
  width: number;
  height: number;
}

/** Null, or the documents a save wrote without their PDF. */
export type SaveAnswer = { warnings?: unknown } | null;

/** A record the core checks with a reader of its own (the estimate, the export legend). */
export type CoreRecord = object;

// --- the table -------------------------------------------------------------

const id = 'text' as const;
const text = 'text' as const;
const integer = 'integer' as const;
const unsigned = 'unsigned' as const;
const number = 'number' as const;

export const CORE_COMMANDS = {
  openFile: command<{ id: string; path: string }, number>('open_file', { id, path: text }),
  getPageDimensions: command<{ id: string; pageIdx: number }, PageBounds>('get_page_dimensions', { id, pageIdx: integer }),
  getPdfOutline: command<{ id: string }, OutlineEntry[]>('get_pdf_outline', { id }),
  extractPageText: command<{ id: string; pageIdx: number }, string>('extract_page_text', { id, pageIdx: integer }),
  extractRegionText: command<{ id: string; pageIdx: number; x: number; y: number; width: number; height: number; zoom: number }, string>('extract_region_text', {
    id,
    pageIdx: integer,
    x: number,
    y: number,
    width: number,
    height: number,
    zoom: number,
  }),
  searchPage: command<{ id: string; pageIdx: number; query: string }, HitQuad[]>('search_page', { id, pageIdx: integer, query: text }),
  searchDocument: command<{ id: string; query: string }, { page_idx: number; hits: HitQuad[] }[]>('search_document', { id, query: text }),
  getPageImageBytes: command<{ id: string; pageNumber: number; zoom: number }, number[]>('get_page_image_bytes', {
    id,
    pageNumber: integer,
    zoom: number,
  }),
  prefetchPages: command<{ id: string; pages: number[]; zoom: number }, null>('prefetch_pages', { id, pages: 'list', zoom: number }),
  invalidatePdfCache: command<{ id: string }, null>('invalidate_pdf_cache', { id }),
  markupAdd: command<{ markup: MarkupRecord }, null>('markup_add', { markup: 'record' }),
  markupUpdate: command<{ pageId: string; markupId: string; markup: MarkupRecord }, boolean>('markup_update', {
    pageId: text,
    markupId: text,
    markup: 'record',
  }),
  markupDelete: command<{ pageId: string; markupId: string }, boolean>('markup_delete', { pageId: text, markupId: text }),
  markupClear: command<NoArgs, null>('markup_clear', {}),
  markupBulkLoad: command<{ markups: Record<string, MarkupRecord[]> }, number>('markup_bulk_load', { markups: 'record' }),
  markupBulkAppend: command<{ markups: Record<string, MarkupRecord[]> }, number>('markup_bulk_append', { markups: 'record' }),
  getAllMarkups: command<{ pageId: string }, MarkupRecord[]>('get_all_markups', { pageId: text }),
  getVisibleMarkups: command<{ pageId: string; minX: number; minY: number; maxX: number; maxY: number }, MarkupRecord[]>('get_visible_markups', {
    pageId: text,
    minX: number,
    minY: number,
    maxX: number,
    maxY: number,
  }),
  getMarkupCandidates: command<{ pageId: string; x: number; y: number; radius: number }, string[]>('get_markup_candidates', {
    pageId: text,
    x: number,
    y: number,
    radius: number,
  }),
  exportPdf: command<
    {
      sourcePath: string;
      outputPath: string;
      pageIndices: number[];
      markups: Record<string, ExportMarkupRecord[]>;
      legend: CoreRecord | null;
      includeAreaLabels: boolean;
    },
    null
  >('export_pdf', {
    sourcePath: text,
    outputPath: text,
    pageIndices: 'list',
    markups: 'record',
    legend: 'optional record',
    includeAreaLabels: 'boolean',
  }),
  detectCountCandidates: command<{ id: string; pageIdx: number; x: number; y: number; width: number; height: number; zoom: number; minScore: number }, CountCandidate[]>(
    'detect_count_candidates',
    { id, pageIdx: integer, x: number, y: number, width: number, height: number, zoom: number, minScore: number },
  ),
  loadProjectFile: command<{ path: string }, string>('load_project_file', { path: text }),
  saveProjectFile: command<{ path: string; data: string }, SaveAnswer>('save_project_file', { path: text, data: text }),
  loadProjectBundle: command<{ path: string }, string>('load_project_bundle', { path: text }),
  saveProjectBundle: command<{ path: string; data: string }, SaveAnswer>('save_project_bundle', { path: text, data: text }),
  generateTypstEstimate: command<{ data: CoreRecord; savePath: string }, null>('generate_typst_estimate', { data: 'record', savePath: text }),
  ingestFile: command<{ id: string; path: string }, IngestionAnswer>('ingest_file', { id, path: text }),
  /** Stops the document's ingestion between pages; it then fails. */
  cancelIngest: command<{ id: string }, null>('cancel_ingest', { id }),
  searchIndex: command<{ docId: string; pageIdx: number; query: string }, IndexSearchAnswer>('search_index', {
    docId: text,
    pageIdx: unsigned,
    query: text,
  }),
  getSetting: command<{ key: string }, string | null>('get_setting', { key: text }),
  setSetting: command<{ key: string; value: string }, null>('set_setting', { key: text, value: text }),
  deleteSetting: command<{ key: string }, null>('delete_setting', { key: text }),
  getAllSettings: command<NoArgs, Record<string, string>>('get_all_settings', {}),
  importCompanyLogo: command<{ sourcePath: string }, LogoInfo>('import_company_logo', { sourcePath: text }),
  deleteCompanyLogo: command<NoArgs, null>('delete_company_logo', {}),
  saveUserTemplates: command<{ templatesJson: string }, null>('save_user_templates', { templatesJson: text }),
  loadUserTemplates: command<NoArgs, string>('load_user_templates', {}),
  queryTemplateCatalogue: command<NoArgs, string | null>('query_template_catalogue', {}),
  takePendingOpenPath: command<NoArgs, string | null>('take_pending_open_path', {}),
  hasOcrSupport: command<NoArgs, boolean>('has_ocr_support', {}),
  diagnosticLog: command<{ level: string; message: string }, null>('diagnostic_log', { level: text, message: text }),
};

type Table = typeof CORE_COMMANDS;
type ArgsOf<S> = S extends CommandSpec<infer A, unknown> ? A : never;
type AnswerOf<S> = S extends CommandSpec<infer _A, infer R> ? R : never;

/** The core as the interface calls it: one function per command; a command without arguments takes none. */
export type CoreChannel = {
  readonly [M in keyof Table]: keyof ArgsOf<Table[M]> extends never ? () => Promise<AnswerOf<Table[M]>> : (args: ArgsOf<Table[M]>) => Promise<AnswerOf<Table[M]>>;
};

/** Sends one named call; resolves with the answer, rejects with the core's text. */
export type Send = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/**
 * The channel over a sender: each function sends its command's name and its
 * arguments as given, and a failed call rejects with the core's text
 * unchanged, as every caller shows and logs it.
 */
export function channelOver(send: Send): CoreChannel {
  const channel: Record<string, (args?: object) => Promise<unknown>> = {};
  for (const [method, spec] of Object.entries(CORE_COMMANDS)) {
    channel[method] = (args = {}) => send(spec.name, args as Record<string, unknown>);
  }
  return channel as CoreChannel;
}

/** The shell's channel to the core. */
export const coreChannel: CoreChannel = channelOver((command, args) => invoke(command, args));
