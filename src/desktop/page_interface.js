(function () {
  "use strict";
  if (window.__BRASK__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brask;
  var callbacks = new Map();
  var nextCallbackId = 1;
  // Calls wait here for their answer, which the native side delivers by call id
  // whenever it is ready (at once, or when a long task ends).
  var pending = new Map();
  var nextCallId = 1;
  // Names this document, so that an answer meant for the page this one replaced
  // (a reload) is never taken for an answer to one of its own calls.
  var page = (function () {
    var bytes = new Uint8Array(16);
    if (window.crypto && window.crypto.getRandomValues) window.crypto.getRandomValues(bytes);
    else for (var i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
    return Array.prototype.map.call(bytes, function (b) { return (b < 16 ? "0" : "") + b.toString(16); }).join("");
  })();

  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  function invoke(name, args) {
    if (!handler) return Promise.reject("The native bridge is not available");
    var id = nextCallId++;
    var message;
    try {
      message = JSON.stringify({
        page: page, id: id, name: String(name), args: args === undefined || args === null ? {} : args
      });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        handler.postMessage(message);
      } catch (error) {
        pending.delete(id);
        reject(errorText(error));
      }
    });
  }

  // Called by the native side: settles call `id` of document `to` once. `text`
  // is the answer's JSON text when `ok`, else the error text.
  function answer(to, id, ok, text) {
    if (to !== page) return;
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) {
      call.reject(text);
      return;
    }
    var value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      call.reject(errorText(error));
      return;
    }
    call.resolve(value);
  }

  function transformCallback(callback) {
    var id = nextCallbackId++;
    callbacks.set(id, callback);
    return id;
  }

  // Called by the native side: an event for callback `id` of document `to`.
  function deliver(to, id, message) {
    if (to !== page) return;
    var callback = callbacks.get(id);
    if (callback) callback(message);
  }

  Object.defineProperty(window, "__BRASK__", {
    value: Object.freeze({
      invoke: invoke, transformCallback: transformCallback, __deliver: deliver, __answer: answer
    }),
    writable: false, configurable: false, enumerable: false
  });

  // Drag strip: a main-button press directly on a marked element moves the
  // window; a double press toggles maximisation.
  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0) return;
    var target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-brask-drag-region")) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    invoke(event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging")
      .catch(function () {});
  }, true);
})();
