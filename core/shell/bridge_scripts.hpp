#pragma once
// The scripts the shell injects into its own pages at document start.
namespace brev::shell {

// The isolated world that alone can reach the command channel.
inline constexpr const char* kBridgeWorld = "brevantile-bridge";
inline constexpr const char* kChannelName = "brevantile";

// Both scripts expect ALLOWED_ORIGINS, a list the shell defines in front.

// Runs in the isolated world: forwards calls from the page to the channel
// and events from the shell to the page, as DOM events carrying JSON text.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (!ALLOWED_ORIGINS.includes(location.protocol + '//' + location.host)) return;
  const channel = window.webkit.messageHandlers.brevantile;
  const reply = (id, envelope) => document.dispatchEvent(
    new CustomEvent('brevantile:reply', { detail: JSON.stringify({ id, envelope }) }));
  const failed = (err) => ({ ok: false, error: String(err && err.message ? err.message : err) });
  document.addEventListener('brevantile:call', (e) => {
    let call;
    try { call = JSON.parse(e.detail); } catch { return; }
    if (typeof call !== 'object' || call === null || typeof call.cmd !== 'string') return;
    // Every call is answered, also one that cannot be passed on.
    try {
      channel.postMessage(JSON.stringify({ cmd: call.cmd, args: call.args ?? {} })).then(
        (text) => reply(call.id, JSON.parse(text)),
        (err) => reply(call.id, failed(err)));
    } catch (err) {
      reply(call.id, failed(err));
    }
  });
  globalThis.__brevantileBridge = {
    deliver(event, payloadText) {
      document.dispatchEvent(new CustomEvent('brevantile:event',
        { detail: JSON.stringify({ event, payload: JSON.parse(payloadText) }) }));
    },
  };
})();)JS";

// Runs in the page's own world: the transport of the interface's client.
inline constexpr const char* kTransportScript = R"JS((() => {
  if (!ALLOWED_ORIGINS.includes(location.protocol + '//' + location.host)) return;
  if (window.__BREVANTILE_IPC__) return;
  // The channel's depth bound, checked before the arguments are turned into
  // text: each object is looked at once, and the walk ends at the bound.
  const MAX_DEPTH = 512;
  const nestedTooDeep = (args) => {
    const seen = new Set();
    const stack = [[args, 2]];  // the call itself is the first level
    while (stack.length > 0) {
      const [value, depth] = stack.pop();
      if (value === null || typeof value !== 'object' || seen.has(value)) continue;
      if (depth > MAX_DEPTH) return true;
      seen.add(value);
      for (const key of Object.keys(value)) stack.push([value[key], depth + 1]);
    }
    return false;
  };
  let nextCall = 1;
  let nextHandler = 1;
  const pending = new Map();
  const handlers = new Map();
  document.addEventListener('brevantile:reply', (e) => {
    const r = JSON.parse(e.detail);
    const resolve = pending.get(r.id);
    if (!resolve) return;
    pending.delete(r.id);
    resolve(r.envelope);
  });
  document.addEventListener('brevantile:event', (e) => {
    const m = JSON.parse(e.detail);
    for (const h of [...handlers.values()]) {
      if (h.event !== m.event) continue;
      try { h.fn(m.payload); } catch (err) { console.error('[ipc] event handler failed:', err); }
    }
  });
  Object.defineProperty(window, '__BREVANTILE_IPC__', {
    value: Object.freeze({
      post(cmd, args) {
        if (nestedTooDeep(args ?? {}))
          return Promise.resolve({ ok: false, error: 'malformed call: the call is nested deeper than ' + MAX_DEPTH + ' levels' });
        return new Promise((resolve) => {
          const id = nextCall++;
          pending.set(id, resolve);
          document.dispatchEvent(new CustomEvent('brevantile:call',
            { detail: JSON.stringify({ id, cmd, args: args ?? {} }) }));
        });
      },
      subscribe(event, fn) {
        const id = nextHandler++;
        handlers.set(id, { event, fn });
        return id;
      },
      unsubscribe(id) { handlers.delete(id); },
    }),
  });
})();)JS";

}  // namespace brev::shell
