/*
 * Gives a page its two-way link to the shell. A call to invoke becomes plain JSON posted to the
 * native handler, and its promise settles from the ok or error reply text. Events arrive through
 * window.__zorvEmit, which parses the payload and passes it to the functions added with listen.
 * Nothing is installed in a subframe, on another origin or when window.zorv exists.
 */
#include "ipc/bridge_script.h"

namespace zorv::ipc {

const char* BridgeScript() {
  // Each listen call wraps its function anew, so one registered twice runs twice and is removed
  // separately. Emit walks a copy of the set, so listeners may unsubscribe meanwhile.
  return R"JS((() => {
  "use strict";
  if (window.zorv || window.top !== window) return;
  if (location.protocol !== "zorv:" || location.host !== "localhost") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zorv;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  const invoke = (cmd, args) => {
    let message;
    try {
      message = JSON.parse(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }));
    } catch (e) {
      return Promise.reject(new Error("ipc arguments must be JSON data"));
    }
    return post(message).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw new Error(reply.error);
    });
  };
  const listen = (event, fn) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = (payload) => fn(payload);
    listeners.get(event).add(entry);
    return () => {
      const set = listeners.get(event);
      if (set) set.delete(entry);
    };
  };
  const emit = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set) return;
    let payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    for (const fn of Array.from(set)) {
      try { fn(payload); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, "zorv", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__zorvEmit", { value: emit });
})();)JS";
}

}  // namespace zorv::ipc
