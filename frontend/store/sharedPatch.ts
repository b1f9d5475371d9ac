// Applies an RFC 6902 patch without touching the document it is given: the
// containers along each changed path are copied once, everything else is
// shared, so that comparing old and new objects finds only what changed.
import { applyOperation, deepClone, type Operation } from 'fast-json-patch';

type Container = Record<string, unknown>;

function isContainer(value: unknown): value is Container {
  return typeof value === 'object' && value !== null;
}

function shallowCopy(value: Container): Container {
  return (Array.isArray(value) ? [...value] : { ...value }) as Container;
}

/** The unescaped members a JSON pointer names, outermost first. */
export function pointerTokens(pointer: string): string[] {
  return pointer
    .split('/')
    .slice(1)
    .map((token) => token.replace(/~1/g, '/').replace(/~0/g, '~'));
}

/** Copies, once per patch, each container from the root down to the parent of the pointer's target. */
function makeWritable(root: Container, pointer: string, copies: Set<Container>): void {
  let parent = root;
  for (const token of pointerTokens(pointer).slice(0, -1)) {
    // Only own members: a path through the prototype is refused by the patch step.
    if (!Object.prototype.hasOwnProperty.call(parent, token)) return;
    const child = parent[token];
    if (!isContainer(child)) return;
    let writable = child;
    if (!copies.has(child)) {
      writable = shallowCopy(child);
      copies.add(writable);
      parent[token] = writable;
    }
    parent = writable;
  }
}

/** The patched document; throws the patch error of the first operation that does not apply. */
export function applyPatchShared<T extends object>(document: T, patch: readonly Operation[]): T {
  let root = shallowCopy(document as unknown as Container);
  const copies = new Set<Container>([root]);
  for (const operation of patch) {
    makeWritable(root, operation.path, copies);
    if ('from' in operation) makeWritable(root, operation.from, copies);
    // The patch stays with its history entry; the document gets values of its own.
    const own = 'value' in operation ? { ...operation, value: deepClone(operation.value) } : operation;
    root = applyOperation(root, own, true, true).newDocument;
  }
  return root as unknown as T;
}
