// Calls whose arguments the native side cannot read: nested far too deep, or
// holding a lone surrogate, which the page interface writes as an escape. Each
// call is answered, and calls after them as ever.
import { bridge, outcome, report } from "/reporting.js";

const kDepth = 300000;

function nested(depth) {
  let value = {};
  for (let i = 0; i < depth; i++) value = { a: value };
  return value;
}

// The script engine may refuse to write a value that deep, but a page can post
// any text: this sends the call's message with its empty arguments replaced by
// objects nested kDepth deep.
const channel = window.webkit.messageHandlers.brask;
const post = channel.postMessage.bind(channel);
let deepen = false;
channel.postMessage = (text) =>
  post(deepen ? text.replace('"args":{}', `"args":${'{"a":'.repeat(kDepth)}{}${"}".repeat(kDepth)}`) : text);

function deepCall(name) {
  deepen = true;
  const answer = outcome(name);  // posted before it returns
  deepen = false;
  return answer;
}

(async () => {
  await report("deep-command", await deepCall("get_app_version"));
  await report("deep-operation", await deepCall("plugin:log|log"));
  await report("deep-value", await outcome("get_app_version", nested(kDepth)));
  await report("surrogate-command", await outcome("get_app_version", { a: "\uDC00" }));
  await report("surrogate-operation", await outcome("plugin:log|log", { level: 3, message: "x\uD800y" }));
  await report("version", await outcome("get_app_version"));
  await report("done", true);
})();
