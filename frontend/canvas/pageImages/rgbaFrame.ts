// The core's raw page frames: "MPXR", width, height, stride (little-endian
// 32-bit each), then stride × height bytes of RGBA rows.

export const RGBA_MAGIC = 1381519437;
export const MAX_FRAME_SIDE = 16384;
export const MAX_FRAME_PIXELS = 32_000_000;

export interface DecodedFrame {
  /** width × height × 4 bytes, rows packed tightly. */
  pixels: Uint8Array;
  width: number;
  height: number;
  /** Row length in bytes as received. */
  stride: number;
}

/** Decodes a frame; errors begin with the kind word ("RGBA", "RGBA tile"). */
export function parseRgbaFrame(bytes: ArrayBuffer | Uint8Array, kind = 'RGBA'): DecodedFrame {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (data.byteLength < 16) throw new Error(`${kind} response too short: ${data.byteLength} bytes`);
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const magic = view.getUint32(0, true);
  const width = view.getUint32(4, true);
  const height = view.getUint32(8, true);
  const stride = view.getUint32(12, true);
  if (magic !== RGBA_MAGIC) throw new Error(`Invalid ${kind} header magic: 0x${magic.toString(16)}`);
  if (width === 0 || height === 0 || width > MAX_FRAME_SIDE || height > MAX_FRAME_SIDE || width * height > MAX_FRAME_PIXELS) {
    throw new Error(`${kind} has invalid dimensions: ${width}x${height} (max ${MAX_FRAME_SIDE}px per side, ${MAX_FRAME_PIXELS}px total)`);
  }
  const rowBytes = width * 4;
  if (stride < rowBytes) throw new Error(`${kind} stride too small: got ${stride}, expected >= ${rowBytes}`);
  const needed = 16 + height * stride;
  if (data.byteLength < needed) throw new Error(`${kind} buffer truncated: got ${data.byteLength}, expected >= ${needed}`);
  if (stride === rowBytes) {
    return { pixels: data.subarray(16, 16 + height * stride), width, height, stride };
  }
  const packed = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; y++) {
    const from = 16 + y * stride;
    packed.set(data.subarray(from, from + rowBytes), y * rowBytes);
  }
  return { pixels: packed, width, height, stride };
}
