// Ids that name files and addresses. Ids read from files are checked
// before they are used, so that "../settings" cannot name a file outside
// the project store.

const SAFE_ID = /^[A-Za-z0-9_-]{1,64}$/;

/** A UUID or a short name of letters, digits, "_" and "-". */
export function isSafeId(id: unknown): id is string {
  return typeof id === 'string' && SAFE_ID.test(id);
}

export function newUuid(): string {
  const c = globalThis.crypto;
  if (typeof c.randomUUID === 'function') return c.randomUUID();
  const bytes = c.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** Project ids name "projects/<id>.json"; "index" would name the index itself. */
export function isStorableProjectId(id: unknown): id is string {
  return isSafeId(id) && id !== 'index';
}
