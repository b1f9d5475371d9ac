// Fetching raw RGBA frames from the page scheme. A frame is asked for
// deflated: a page is mostly paper, so about a tenth of the bytes cross the
// scheme, which hands them to the page in small pieces and was by far the
// slowest step between the core's render and the texture. They are inflated
// here in one call, into a block of the raw length the core states; the web
// view's own decompression stream took several times as long for the same
// frame, and inflating without the length grows and copies the block a
// dozen times over (two to three times as long, and ten on the first call).
import { unzlibSync } from 'fflate';
import { MAX_FRAME_PIXELS } from './rgbaFrame';

export const RGBA_ACCEPT = 'application/x-mupdf-rgba';
export const DEFLATED_RGBA = 'application/x-mupdf-rgba-deflate';
export const FRAME_BYTES_HEADER = 'X-Frame-Bytes';

/** No stated length above the largest frame (header, pixels and some row padding) sizes a block. */
const MAX_STATED_BYTES = 16 + MAX_FRAME_PIXELS * 4 + (1 << 20);

export interface FetchedBytes {
  status: number;
  bytes: () => Promise<ArrayBuffer>;
}

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

/** The raw length the answer states, or null when it states none that can size a block. */
export function statedBytes(answer: Response): number | null {
  const text = answer.headers.get(FRAME_BYTES_HEADER);
  if (text === null || !/^\d{1,12}$/.test(text)) return null;
  const n = Number(text);
  return n > 0 && n <= MAX_STATED_BYTES ? n : null;
}

function inflate(deflated: ArrayBuffer, stated: number | null): ArrayBuffer {
  let out: Uint8Array;
  try {
    out = unzlibSync(new Uint8Array(deflated), stated === null ? undefined : { out: new Uint8Array(stated) });
  } catch (error) {
    throw new Error(`Failed to inflate a frame of ${deflated.byteLength} bytes: ${String(error)}`);
  }
  // a stream shorter than stated fails here; a longer one is cut to the stated length, which the frame's own header then finds short
  if (stated !== null && out.byteLength !== stated) {
    throw new Error(`Failed to inflate a frame of ${deflated.byteLength} bytes: ${out.byteLength} bytes came out, ${stated} stated`);
  }
  return out.byteOffset === 0 && out.byteLength === out.buffer.byteLength ? (out.buffer as ArrayBuffer) : out.slice().buffer;
}

const asksForFrame = (init: RequestInit) => new Headers(init.headers).get('Accept') === RGBA_ACCEPT;

/** A fetch that asks for frames deflated and answers their raw bytes, whichever form the core sent. */
export function frameFetch(fetchImpl: Fetch): (url: string, init: RequestInit) => Promise<FetchedBytes> {
  return async (url, init) => {
    const headers = new Headers(init.headers);
    if (asksForFrame(init)) headers.set('Accept', DEFLATED_RGBA);
    const answer = await fetchImpl(url, { ...init, headers });
    const deflated = answer.headers.get('Content-Type') === DEFLATED_RGBA;
    return { status: answer.status, bytes: async () => (deflated ? inflate(await answer.arrayBuffer(), statedBytes(answer)) : answer.arrayBuffer()) };
  };
}

export const browserFetch = frameFetch((url, init) => fetch(url, init));
