// Fetching raw RGBA frames from the page scheme. A frame is asked for
// deflated: a page is mostly paper, so about a tenth of the bytes cross the
// scheme, which hands them to the page in small pieces and was by far the
// slowest step between the core's render and the texture. They are inflated
// here in one call; the web view's own decompression stream took several
// times as long for the same frame.
import { unzlibSync } from 'fflate';

export const RGBA_ACCEPT = 'application/x-mupdf-rgba';
export const DEFLATED_RGBA = 'application/x-mupdf-rgba-deflate';

export interface FetchedBytes {
  status: number;
  bytes: () => Promise<ArrayBuffer>;
}

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

function inflate(deflated: ArrayBuffer): ArrayBuffer {
  try {
    const out = unzlibSync(new Uint8Array(deflated));
    return out.byteOffset === 0 && out.byteLength === out.buffer.byteLength ? (out.buffer as ArrayBuffer) : out.slice().buffer;
  } catch (error) {
    throw new Error(`Failed to inflate a frame of ${deflated.byteLength} bytes: ${String(error)}`);
  }
}

const asksForFrame = (init: RequestInit) => new Headers(init.headers).get('Accept') === RGBA_ACCEPT;

/** A fetch that asks for frames deflated and answers their raw bytes, whichever form the core sent. */
export function frameFetch(fetchImpl: Fetch): (url: string, init: RequestInit) => Promise<FetchedBytes> {
  return async (url, init) => {
    const headers = new Headers(init.headers);
    if (asksForFrame(init)) headers.set('Accept', DEFLATED_RGBA);
    const answer = await fetchImpl(url, { ...init, headers });
    const deflated = answer.headers.get('Content-Type') === DEFLATED_RGBA;
    return { status: answer.status, bytes: async () => (deflated ? inflate(await answer.arrayBuffer()) : answer.arrayBuffer()) };
  };
}

export const browserFetch = frameFetch((url, init) => fetch(url, init));
