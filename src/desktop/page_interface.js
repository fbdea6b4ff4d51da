(function () {
  "use strict";
  if (window.__BRASK__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brask;
  var callbacks = new Map();
  var nextId = 1;

  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  function invoke(name, args) {
    if (!handler) return Promise.reject("The native bridge is not available");
    var message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined || args === null ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return handler.postMessage(message).then(
      function (answer) { return JSON.parse(answer); },
      function (error) { throw errorText(error); });
  }

  function transformCallback(callback) {
    var id = nextId++;
    callbacks.set(id, callback);
    return id;
  }

  function deliver(id, message) {
    var callback = callbacks.get(id);
    if (callback) callback(message);
  }

  Object.defineProperty(window, "__BRASK__", {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback, __deliver: deliver }),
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
