/*
 * Holds two scripts, as text, that run inside the app's pages. The first installs a frozen bridge
 * object, and does nothing if one exists or the "orlavex" handler is not registered yet, so that
 * handler must come first. Requests go out through invoke and emit, whose promises settle from the
 * host's answer; incoming events and channel messages enter through __deliver and __channel, which
 * look up callbacks in two maps private to the script. A Channel inside invoke arguments
 * serialises to its id, the first as "__CHANNEL__:1", and stays in its map until close(). Delivery
 * walks a copy of the listener set, so a listener may unsubscribe meanwhile, and one that throws
 * is logged without stopping the rest.
 */
#include "shell/gtk/bridge_script.h"

namespace orlavex::shell {

// Calls travel as JSON text through the "orlavex" script message handler; the
// host answers every call with {"ok": true, "value": ...} or
// {"ok": false, "error": "..."}, and a failure rejects with the plain text.
const char* const kBridgeScript = R"js(
(() => {
  if (window.__ORLAVEX_INTERNALS__ || !window.webkit || !window.webkit.messageHandlers ||
      !window.webkit.messageHandlers.orlavex) return;
  const handler = window.webkit.messageHandlers.orlavex;
  const postText = (text) => handler.postMessage(text).then((text) => {
    const answer = JSON.parse(text);
    if (answer.ok) return answer.value;
    throw answer.error;
  });
  const post = (message) => postText(JSON.stringify(message));
  const listeners = new Map();
  const channels = new Map();
  let nextChannelId = 1;

  class Channel {
    constructor(onmessage) {
      this.id = nextChannelId++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(this.id, this);
    }
    close() { channels.delete(this.id); }
    toJSON() { return '__CHANNEL__:' + this.id; }
  }

  const internals = {
    invoke(command, args) {
      return post({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return () => { const set = listeners.get(name); if (set) set.delete(handler); };
    },
    // The envelope, a line break, then the payload: the host checks the
    // payload's text and hands it on without building it up again.
    emit(event, payload, targetLabel) {
      const envelope = JSON.stringify({ kind: 'emit', event: String(event),
        target: targetLabel === undefined || targetLabel === null ? null : String(targetLabel) });
      let body;
      try { body = JSON.stringify(payload === undefined ? null : payload); } catch (error) { return Promise.reject(String(error)); }
      return postText(envelope + '\n' + (body === undefined ? 'null' : body)).then(() => undefined);
    },
    Channel,
    __deliver(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const listener of [...set]) {
        try { listener(payload); } catch (error) { console.error(error); }
      }
    },
    __channel(id, message) {
      const channel = channels.get(id);
      if (channel) channel.onmessage(message);
    },
  };
  Object.defineProperty(window, '__ORLAVEX_INTERNALS__', {
    value: Object.freeze(internals), writable: false, configurable: false, enumerable: false,
  });
})();
)js";

// Two timers race after the load event, and the sent flag lets just the first one post. Animation
// frame callbacks run before the frame is painted, so the zero timeout moves the message behind
// that painting. With a frame 16 ms after load, the message goes out right after it, and the timer
// at 1000 ms finds sent already true. A page whose load event never fires posts nothing.
const char* const kFirstFrameScript = R"js(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orlavexDrawn;
  if (!handler) return;
  let sent = false;
  const send = () => { if (!sent) { sent = true; handler.postMessage(''); } };
  window.addEventListener('load', () => {
    requestAnimationFrame(() => setTimeout(send, 0));
    setTimeout(send, 1000);
  }, { once: true });
})();
)js";

}  // namespace orlavex::shell
